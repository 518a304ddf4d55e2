// The record reader: one table row per record kind, one walk for all of
// them. Every piece is read whole before anything is decoded.
#include "recordformat/recordreader.h"

#include <algorithm>
#include <string>
#include "recordformat/datafile.h"
#include "byteorder/littleendian.h"
#include "recordformat/recorderror.h"

namespace {

// Kept with their original wording: scripts compare them.
const char kHeaderReadFailed[] = "Header read failed";
const char kHeaderCutShort[] = "Premature end of file reading a record header";
const char kInvalidType[] = "Invalid record type encountered during read";

CRecordError formatError(const std::string& message)
{
  return CRecordError(RecordErrorCode::Format, message);
}

// One read call for one piece of a record; anything short of the whole
// piece is the record's premature end. An empty piece needs no read.
void readPiece(int descriptor, RecordPiece& piece, const RecordLayout& layout)
{
  if (piece.size == 0) {
    return;
  }
  int64_t count = readFromFile(descriptor, piece.bytes.get(), piece.size);
  if (count < 0) {
    int error = lastSystemError();
    throw systemError(error, layout.readFailed);
  }
  if (static_cast<uint64_t>(count) < piece.size) {
    throw formatError(layout.prematureEnd);
  }
}

std::string elementCountTooLarge(const RecordLayout& layout, uint32_t count)
{
  return "Element count too large in " + std::string(layout.recordName) + " record: " + layout.countKey +
         " = " + std::to_string(count) + ", the limit is " + std::to_string(kMaxRecordElements);
}

uint32_t checkedElementCount(const RecordLayout& layout, const RecordPiece& fixedPart)
{
  uint32_t count = elementCount(layout, fixedPart.bytes.get());
  if (count > kMaxRecordElements) {
    throw formatError(elementCountTooLarge(layout, count));
  }
  return count;
}

// The header's record type; no value at end of file.
std::optional<uint32_t> readRecordType(int descriptor)
{
  unsigned char header[kRecordHeaderSize];
  int64_t count = readFromFile(descriptor, header, sizeof header);
  if (count < 0) {
    int error = lastSystemError();
    throw systemError(error, kHeaderReadFailed);
  }
  if (count == 0) {
    return std::nullopt;
  }
  if (static_cast<std::size_t>(count) < sizeof header) {
    throw formatError(kHeaderCutShort);
  }
  return byteorder::readLittleEndian32(header + 4);
}

}

std::optional<RawRecord> readRecord(int descriptor)
{
  std::optional<uint32_t> type = readRecordType(descriptor);
  if (!type) {
    return std::nullopt;
  }
  const RecordLayout* layout = findRecordLayout(*type);
  if (!layout) {
    throw formatError(kInvalidType);
  }
  RawRecord record{layout, RecordPiece(fixedPartSize(*layout)), {}};
  readPiece(descriptor, record.fixedPart, *layout);
  uint32_t count = checkedElementCount(*layout, record.fixedPart);
  for (const ArrayLayout& array : layout->arrays) {
    record.arrays.emplace_back(count * array.elementType->size);
    readPiece(descriptor, record.arrays.back(), *layout);
  }
  return record;
}

namespace {

// The size of the record whose header and fixed part `start` holds (as many
// of its bytes as the file has, `available`); 0 when the file ends before
// its fixed part does.
uint64_t recordSize(const unsigned char* start, std::size_t available, int64_t offset)
{
  if (available < kRecordHeaderSize) {
    return 0;
  }
  const RecordLayout* layout = findRecordLayout(byteorder::readLittleEndian32(start + 4));
  if (!layout) {
    throw formatError(std::string(kInvalidType) + " at byte " + std::to_string(offset));
  }
  std::size_t fixedSize = fixedPartSize(*layout);
  if (available < kRecordHeaderSize + fixedSize) {
    return 0;
  }
  uint32_t count = elementCount(*layout, start + kRecordHeaderSize);
  if (count > kMaxRecordElements) {
    throw formatError(elementCountTooLarge(*layout, count) + " at byte " + std::to_string(offset));
  }
  uint64_t size = kRecordHeaderSize + fixedSize;
  for (const ArrayLayout& array : layout->arrays) {
    size += uint64_t(count) * array.elementType->size;
  }
  return size;
}

}

int64_t wholeRecordsEnd(int descriptor, int64_t fileSize)
{
  // Room for the header and the largest fixed part.
  unsigned char start[kRecordHeaderSize + 128];
  int64_t offset = 0;
  while (offset < fileSize) {
    std::size_t wanted = static_cast<std::size_t>(std::min<int64_t>(sizeof start, fileSize - offset));
    int64_t count = seekFile(descriptor, offset) == offset ? readFromFile(descriptor, start, wanted) : -1;
    if (count < 0) {
      int error = lastSystemError();
      throw systemError(error, kHeaderReadFailed);
    }
    uint64_t size = recordSize(start, static_cast<std::size_t>(count), offset);
    if (size == 0 || size > static_cast<uint64_t>(fileSize - offset)) {
      return offset;
    }
    offset += static_cast<int64_t>(size);
  }
  return offset;
}

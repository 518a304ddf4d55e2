// Composing records from values and appending them whole to a file.
#include "recordformat/recordwriter.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include "byteorder/littleendian.h"
#include "recordformat/recorderror.h"
#include "recordformat/recordreader.h"

namespace {

// Composes records in memory from separately set values, and appends finished bytes to a file so
// that a failed batch can be taken back. On the builder, start comes first, then the setters, and
// finish or finishInto checks the whole before copying the parts out behind a header. The writer
// locks a regular file, finds where new records may begin and keeps that position in m_nEnd. It
// moves m_nEnd only after a whole batch is out, which gives failWrite the point to cut back to.
constexpr std::size_t kUnset = SIZE_MAX;

// The error carries the count field's key, not the array's; the array is named only in the
// message.
CRecordError lengthError(const RecordLayout& layout, const ArrayLayout& array, uint32_t count,
                         std::size_t length)
{
  return CRecordError(RecordErrorCode::Length,
                      std::string(layout.countKey) + " is " + std::to_string(count) + " but " +
                        array.key + " has " + std::to_string(length) + " elements in " +
                        layout.typeName + " record",
                      layout.countKey);
}

CRecordError missingKey(const RecordLayout& layout, const char* key)
{
  return CRecordError(RecordErrorCode::MissingKey,
                      "Missing key " + std::string(key) + " in " + layout.typeName + " record", key);
}

}

void CRecordBuilder::start(const RecordLayout& layout)
{
  // Only the address is kept, so the layout must outlive the record being built. Rows of
  // recordLayouts() do.
  m_pLayout = &layout;
  m_FixedPart.assign(fixedPartSize(layout), 0);
  m_FieldSet.assign(layout.fields.size(), false);
  // Unlike assign, resize keeps the inner vectors and their memory. Bytes of the previous record
  // may remain in them, and the lengths reset below are what marks them as not set.
  m_Arrays.resize(layout.arrays.size());
  // A separate marker is needed because 0 is a valid length: an event without samples still has to
  // call setArrayLength with 0.
  m_ArrayLength.assign(layout.arrays.size(), kUnset);
}

void CRecordBuilder::setInteger(std::size_t field, int64_t value)
{
  const FieldLayout& layout = m_pLayout->fields[field];
  // The check throws before anything is stored, so a refused value leaves the field's bytes and
  // its set flag as they were.
  checkInteger(*layout.type, value, *m_pLayout, layout.key);
  encodeInteger(*layout.type, value, m_FixedPart.data() + fieldOffset(*m_pLayout, field));
  m_FieldSet[field] = true;
}

void CRecordBuilder::setText(std::size_t field, const std::string& text)
{
  const FieldLayout& layout = m_pLayout->fields[field];
  checkText(*layout.type, text, *m_pLayout, layout.key);
  encodeText(*layout.type, text, m_FixedPart.data() + fieldOffset(*m_pLayout, field));
  m_FieldSet[field] = true;
}

unsigned char* CRecordBuilder::setArrayLength(std::size_t array, std::size_t count)
{
  // For a count of 0 the pointer answered may be null, and nothing may be written through it.
  m_Arrays[array].resize(count * m_pLayout->arrays[array].elementType->size);
  m_ArrayLength[array] = count;
  return m_Arrays[array].data();
}

void CRecordBuilder::setElement(std::size_t array, std::size_t index, int64_t value)
{
  const ArrayLayout& layout = m_pLayout->arrays[array];
  const FieldType& type = *layout.elementType;
  // The same inclusive bounds as in checkInteger, tested here so that the message can name the
  // element.
  if (value < type.minimum || value > type.maximum) {
    throw CRecordError(RecordErrorCode::Range,
                       "Value out of range for " + std::string(layout.key) + " in " +
                         m_pLayout->typeName + " record: element " + std::to_string(index) +
                         " is " + std::to_string(value) + ", not between " +
                         std::to_string(type.minimum) + " and " + std::to_string(type.maximum),
                       layout.key);
  }
  // setArrayLength must have made room for this index. Element 3 of samples goes to byte 6.
  encodeInteger(type, value, m_Arrays[array].data() + index * type.size);
}

const std::vector<unsigned char>& CRecordBuilder::finish()
{
  // finishInto appends, so the previous record has to go first; clear keeps the memory for reuse.
  m_Record.clear();
  finishInto(m_Record);
  return m_Record;
}

void CRecordBuilder::finishInto(std::vector<unsigned char>& batch)
{
  const RecordLayout& layout = *m_pLayout;
  // Every check comes before the batch grows, so a refused record leaves the records already in it
  // untouched.
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    if (!m_FieldSet[i]) {
      throw missingKey(layout, layout.fields[i].key);
    }
  }
  for (std::size_t i = 0; i < layout.arrays.size(); ++i) {
    if (m_ArrayLength[i] == kUnset) {
      throw missingKey(layout, layout.arrays[i].key);
    }
  }
  std::size_t size = kRecordHeaderSize + m_FixedPart.size();
  if (layout.countKey) {
    uint32_t count = elementCount(layout, m_FixedPart.data());
    if (count > kMaxRecordElements) {
      throw CRecordError(RecordErrorCode::Range,
                         "Value out of range for " + std::string(layout.countKey) + " in " +
                           layout.typeName + " record: " + std::to_string(count) +
                           " is above the limit of " + std::to_string(kMaxRecordElements),
                         layout.countKey);
    }
    for (std::size_t i = 0; i < layout.arrays.size(); ++i) {
      // All arrays of a record share one count: with channels at 8, DCOffsets and thresholds must
      // both have 8 elements.
      if (m_ArrayLength[i] != count) {
        throw lengthError(layout, layout.arrays[i], count, m_ArrayLength[i]);
      }
      size += m_Arrays[i].size();
    }
  }
  // The size has to fit the header's four-byte first word.
  if (size > UINT32_MAX) {
    throw CRecordError(RecordErrorCode::Range, "Record too large to write", layout.countKey);
  }
  // Kept as an index because resize may move the buffer; the pointer is taken only afterwards.
  std::size_t start = batch.size();
  batch.resize(start + size);
  unsigned char* out = batch.data() + start;
  // The size counts the header too: an event of 10 samples is 8 + 36 + 20 = 64 bytes.
  byteorder::storeLittleEndian<4>(out, size);
  byteorder::storeLittleEndian<4>(out + 4, layout.type);
  out += kRecordHeaderSize;
  std::memcpy(out, m_FixedPart.data(), m_FixedPart.size());
  out += m_FixedPart.size();
  for (const std::vector<unsigned char>& array : m_Arrays) {
    // An empty vector may answer a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!array.empty()) {
      std::memcpy(out, array.data(), array.size());
      out += array.size();
    }
  }
}

CRecordFileWriter::CRecordFileWriter(const std::string& path, bool append)
  : m_File(path, CDataFile::Mode::Write)
{
  prepare(append);
}

void CRecordFileWriter::prepare(bool append)
{
  // A device or pipe is written as it comes: nothing to lock, walk or cut.
  m_bRegular = regularFileSize(m_File.descriptor()) >= 0;
  if (!m_bRegular) {
    return;
  }
  int lock = lockForWriting(m_File.descriptor());
  if (lock == kFileLocked) {
    throw CRecordError(RecordErrorCode::Locked,
                       "Open failed for: " + path() + ": another handle or process is writing the file");
  }
  if (lock != 0) {
    throw systemError(lock, "Open failed for: " + path());
  }
  // Measured under the lock: no other writer changes it from here on.
  int64_t fileSize = regularFileSize(m_File.descriptor());
  // Without append this stays 0, so the cut below empties the file. With append, a file of 1000
  // bytes whose last whole record ends at 960 is cut there, and m_nCutBytes becomes 40.
  int64_t wholeEnd = 0;
  if (append) {
    try {
      wholeEnd = wholeRecordsEnd(m_File.descriptor(), fileSize);
    }
    catch (const CRecordError& error) {
      // Only a format error is reworded to name the path; a failed read passes on as thrown.
      // Either way the file has not been cut yet.
      if (error.code() != RecordErrorCode::Format) {
        throw;
      }
      throw CRecordError(RecordErrorCode::Format, "Cannot append to " + path() + ": " + error.what());
    }
  }
  if (wholeEnd < fileSize && !truncateFile(m_File.descriptor(), wholeEnd)) {
    int error = lastSystemError();
    throw systemError(error, "Open failed for: " + path());
  }
  m_nEnd = wholeEnd;
  m_nCutBytes = append ? fileSize - wholeEnd : 0;
}

void CRecordFileWriter::write(const unsigned char* batch, std::size_t size)
{
  // A fragment still stands at the end of the output, so records written after it would not begin
  // at a record boundary.
  if (m_nRefusingError != 0) {
    throw systemError(m_nRefusingError, "Write failed for: " + path());
  }
  int64_t limit = m_bRegular ? fileSizeLimit() : -1;
  // A negative limit skips the test, as for pipes and devices. Reaching the limit exactly is
  // allowed: from 900 with a limit of 1000, 100 bytes pass and 101 do not.
  if (limit >= 0 && static_cast<uint64_t>(m_nEnd) + size > static_cast<uint64_t>(limit)) {
    throw systemError(EFBIG, "Write failed for: " + path());
  }
  std::size_t written = 0;
  while (written < size) {
    int64_t count = writeToFile(m_File.descriptor(), batch + written, size - written);
    // An interrupted call moved no bytes, so the same piece is tried again.
    if (count < 0 && lastSystemError() == EINTR) {
      continue;
    }
    if (count <= 0) {
      // A write that moves nothing without an error is a full device.
      failWrite(count < 0 ? lastSystemError() : ENOSPC, written);
    }
    written += static_cast<std::size_t>(count);
  }
  m_nEnd += static_cast<int64_t>(written);
}

void CRecordFileWriter::failWrite(int error, std::size_t written)
{
  // With nothing written there is nothing to undo, and the writer stays usable. Otherwise a
  // regular file is cut back to m_nEnd; if that fails or cannot be done, the error is kept and
  // write refuses from then on. It arrives as a parameter because truncateFile may change the last
  // system error.
  if (written > 0 && !(m_bRegular && truncateFile(m_File.descriptor(), m_nEnd))) {
    m_nRefusingError = error;
  }
  throw systemError(error, "Write failed for: " + path());
}

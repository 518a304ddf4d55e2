// Record layouts of the binary data files and the reader that walks them.
// Every record kind is a row of one table; a single reader handles all of
// them: read the pieces, check that each arrived whole, then build the
// dictionary once all the record's bytes are in memory.
#include "recordreader.h"

#include <algorithm>
#include <string>
#include "datafile.h"
#include "tclencap/bytetext.h"
#include "velkerrors/velkerrors.h"
#include "tclencap/tclcompat.h"

namespace {

const char kHeaderReadFailed[] = "Header read failed";
const char kHeaderCutShort[] = "Premature end of file reading a record header";
const char kInvalidType[] = "Invalid record type encountered during read";

// Works from the highest byte down, so the result depends on neither the host's byte order nor the
// alignment of bytes. With Size 2, the bytes 34 12 (hex) give 0x12, then 0x12 << 8 | 0x34 =
// 0x1234. The loop tests i before decrementing it, which lets the unsigned index reach 0 without
// wrapping inside the body.
template <std::size_t Size>
uint64_t littleEndian(const unsigned char* bytes)
{
  uint64_t value = 0;
  for (std::size_t i = Size; i-- > 0;) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

uint32_t littleEndian32(const unsigned char* bytes)
{
  return static_cast<uint32_t>(littleEndian<4>(bytes));
}

Tcl_Obj* newInteger(int64_t value)
{
  return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value));
}

Tcl_Obj* decodeUnsigned32(const unsigned char* bytes)
{
  return newInteger(littleEndian32(bytes));
}

// The cast to int32_t must come before the widening: FF FF FF FF then becomes -1, where
// decodeUnsigned32 yields 4294967295 from the same bytes.
Tcl_Obj* decodeSigned32(const unsigned char* bytes)
{
  return newInteger(static_cast<int32_t>(littleEndian32(bytes)));
}

Tcl_Obj* decodeSigned64(const unsigned char* bytes)
{
  return newInteger(static_cast<int64_t>(littleEndian<8>(bytes)));
}

// The bytes before the first NUL, or all of them when there is none, one
// character per byte.
Tcl_Obj* decodeText20(const unsigned char* bytes)
{
  const unsigned char* end = std::find(bytes, bytes + 20, 0);
  return tclencap::newByteText(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(end - bytes));
}

}

// Each size must equal the number of bytes its decode function reads, because offsets and the size
// of the fixed part are summed from these widths.
const FieldType kUnsigned32 = {4, decodeUnsigned32};
const FieldType kSigned32 = {4, decodeSigned32};
const FieldType kSigned64 = {8, decodeSigned64};
const FieldType kText20 = {20, decodeText20};

namespace {

// Field order is file order and fixes every offset; the fixed parts come to 88, 32 and 36 bytes. A
// countKey must name a 4-byte unsigned field of the same row. Array element sizes must be 2 or 4,
// since buildDictionary treats anything other than 2 as 4.
const std::vector<RecordLayout> kRecordLayouts = {
  {1, "digitizer", "digitizer descriptor",
   {{"digitizerid", &kUnsigned32},
    {"family", &kUnsigned32},
    {"ROCVersion", &kText20},
    {"AMCVersion", &kText20},
    {"serial", &kUnsigned32},
    {"boardRevision", &kUnsigned32},
    {"channels", &kUnsigned32},
    {"bits", &kUnsigned32},
    {"hz", &kSigned64},
    {"maxSamples", &kUnsigned32},
    {"capflags", &kUnsigned32},
    {"vlow", &kSigned32},
    {"vhigh", &kSigned32}},
   nullptr, {},
   "Premature End file reading digitizer descrption record",
   "Digitizer descriptor body read failed"},
  {2, "settings", "settings",
   {{"settingsid", &kUnsigned32},
    {"digitizerid", &kUnsigned32},
    {"triggermask", &kUnsigned32},
    {"triggercode", &kUnsigned32},
    {"windowsize", &kUnsigned32},
    {"posttrigger", &kUnsigned32},
    {"channelmask", &kUnsigned32},
    {"channels", &kUnsigned32}},
   "channels", {{"DCOffsets", 4}, {"thresholds", 4}},
   "Premature end file encountered reading settings record",
   "Digitizer settings body read failed"},
  {3, "data", "event",
   {{"eventid", &kUnsigned32},
    {"digitizerid", &kUnsigned32},
    {"settingsid", &kUnsigned32},
    {"timestamp", &kUnsigned32},
    {"timeofday", &kSigned64},
    {"shift", &kSigned32},
    {"channel", &kUnsigned32},
    {"numsamples", &kUnsigned32}},
   "numsamples", {{"samples", 2}},
   "Premature EOF encountered on event read",
   "Waveform (event) read failed"},
};

// The dictionary takes its own reference to the value, so a freshly made one needs no release
// here. Tcl allows the change only while the dictionary is unshared, so entries go in before it is
// handed out.
void putEntry(const CTCLObject& dictionary, const CTCLObject& key, Tcl_Obj* value)
{
  Tcl_DictObjPut(nullptr, dictionary.getObject(), key.getObject(), value);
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
    // The error number is saved first, because building the message could overwrite it.
    int error = lastSystemError();
    throw systemError(error, layout.readFailed);
  }
  // The cast is sound only after the negative case has been dealt with; -1 would otherwise turn
  // into a huge count and pass as complete.
  if (static_cast<uint64_t>(count) < piece.size) {
    throw formatError(layout.prematureEnd);
  }
}

// Adds the widths of the fields ahead of key: numsamples in an event lies at 16 + 8 + 4 + 4 = 32.
// An unknown key yields the full fixed size, which is past the end of the piece, so callers must
// pass a key of this layout.
std::size_t fieldOffset(const RecordLayout& layout, const char* key)
{
  std::size_t offset = 0;
  for (const FieldLayout& field : layout.fields) {
    if (std::string(field.key) == key) {
      break;
    }
    offset += field.type->size;
  }
  return offset;
}

// The limit is checked before an array is allocated. At the limit, 4-byte elements take 16777216 *
// 4 = 67108864 bytes, which still fits a 32-bit size.
uint32_t elementCount(const RecordLayout& layout, const RecordPiece& fixedPart)
{
  if (!layout.countKey) {
    return 0;
  }
  uint32_t count = littleEndian32(fixedPart.bytes.get() + fieldOffset(layout, layout.countKey));
  if (count > kMaxRecordElements) {
    throw formatError("Element count too large in " + std::string(layout.recordName) + " record: " +
                      layout.countKey + " = " + std::to_string(count) + ", the limit is " +
                      std::to_string(kMaxRecordElements));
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
  // Zero bytes is a regular end only here, between records; 1 to 7 bytes is a cut header.
  if (count == 0) {
    return std::nullopt;
  }
  if (static_cast<std::size_t>(count) < sizeof header) {
    throw formatError(kHeaderCutShort);
  }
  // The type is in header bytes 4 to 7; the first four are read but not examined.
  return littleEndian32(header + 4);
}

}

const std::vector<RecordLayout>& recordLayouts()
{
  return kRecordLayouts;
}

// The pointer leads into the constant table itself, and buildDictionary relies on that to work out
// the row's index.
const RecordLayout* findRecordLayout(uint32_t type)
{
  for (const RecordLayout& layout : kRecordLayouts) {
    if (layout.type == type) {
      return &layout;
    }
  }
  return nullptr;
}

std::size_t fixedPartSize(const RecordLayout& layout)
{
  std::size_t size = 0;
  for (const FieldLayout& field : layout.fields) {
    size += field.type->size;
  }
  return size;
}

// Keys are stored in the order buildDictionary consumes them: type, fixed fields, arrays. A
// settings record thus has 1 + 8 + 2 = 11 keys.
CRecordReader::CRecordReader()
{
  for (const RecordLayout& layout : kRecordLayouts) {
    DictionaryWords words{{CTCLObject(Tcl_NewStringObj("type", -1))},
                          CTCLObject(Tcl_NewStringObj(layout.typeName, -1))};
    for (const FieldLayout& field : layout.fields) {
      words.keys.emplace_back(Tcl_NewStringObj(field.key, -1));
    }
    for (const ArrayLayout& array : layout.arrays) {
      words.keys.emplace_back(Tcl_NewStringObj(array.key, -1));
    }
    m_Words.push_back(std::move(words));
  }
}

// The list takes its own references to the elements, so m_Elements is mere scratch space that the
// next call overwrites. Elements are zero-extended: FF FF gives 65535.
template <std::size_t ElementSize>
Tcl_Obj* CRecordReader::listOf(const RecordPiece& piece)
{
  std::size_t count = piece.size / ElementSize;
  m_Elements.resize(count);
  const unsigned char* element = piece.bytes.get();
  for (std::size_t i = 0; i < count; ++i, element += ElementSize) {
    m_Elements[i] = m_Integers.integer(static_cast<int64_t>(littleEndian<ElementSize>(element)));
  }
  return Tcl_NewListObj(static_cast<Tcl_Size>(count), m_Elements.data());
}

CTCLObject CRecordReader::buildDictionary(const RecordLayout& layout, const RecordPiece& fixedPart,
                                          const std::vector<RecordPiece>& arrays)
{
  // The row's position in the table selects its words, so layout must be a reference into
  // kRecordLayouts, not to a copy.
  const DictionaryWords& words = m_Words[static_cast<std::size_t>(&layout - kRecordLayouts.data())];
  auto key = words.keys.begin();
  CTCLObject dictionary(Tcl_NewDictObj());
  putEntry(dictionary, *key++, words.typeName.getObject());
  const unsigned char* field = fixedPart.bytes.get();
  for (const FieldLayout& fieldLayout : layout.fields) {
    putEntry(dictionary, *key++, fieldLayout.type->decode(field));
    field += fieldLayout.type->size;
  }
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    Tcl_Obj* list = layout.arrays[i].elementSize == 2 ? listOf<2>(arrays[i]) : listOf<4>(arrays[i]);
    putEntry(dictionary, *key++, list);
  }
  return dictionary;
}

// The fixed part has to be read first because it holds the count that sizes the arrays. An event
// with 1024 samples is read as pieces of 8, 36 and 2048 bytes. No dictionary exists until all
// pieces are in, so a failure leaves no partial one; a count of zero gives empty lists.
std::optional<CTCLObject> CRecordReader::read(int descriptor)
{
  std::optional<uint32_t> type = readRecordType(descriptor);
  if (!type) {
    return std::nullopt;
  }
  const RecordLayout* layout = findRecordLayout(*type);
  if (!layout) {
    throw formatError(kInvalidType);
  }
  RecordPiece fixedPart(fixedPartSize(*layout));
  readPiece(descriptor, fixedPart, *layout);
  uint32_t count = elementCount(*layout, fixedPart);
  std::vector<RecordPiece> arrays;
  for (const ArrayLayout& array : layout->arrays) {
    arrays.emplace_back(count * array.elementSize);
    readPiece(descriptor, arrays.back(), *layout);
  }
  return buildDictionary(*layout, fixedPart, arrays);
}

// The table of record kinds and the encodings of their fields.
#include "recordformat/recordlayout.h"

#include <algorithm>
#include <cstring>
#include "byteorder/littleendian.h"
#include "recordformat/recorderror.h"

// Holds the table that describes each record kind, and the functions that look up its rows, locate
// fields and convert or check single values. A caller finds a row by type number or name, turns a
// key into an index and the index into a byte offset, then decodes or encodes there through the
// field's FieldType. Offsets are summed from the field widths, so the order of fields in a row is
// the order of bytes in the file. The encoders check nothing themselves: checkInteger or checkText
// has to run first.
const FieldType kUnsigned16 = {2, false, 0, 65535};
const FieldType kUnsigned32 = {4, false, 0, 4294967295LL};
// The negative minimum is more than a bound: decodeInteger takes it as the sign that a four-byte
// value must be sign-extended.
const FieldType kSigned32 = {4, false, -2147483648LL, 2147483647};
const FieldType kSigned64 = {8, false, INT64_MIN, INT64_MAX};
// The text functions use only the size, so both bounds stay 0.
const FieldType kText20 = {20, true, 0, 0};

namespace {

CRecordError rangeError(const RecordLayout& layout, const char* key, const std::string& what)
{
  return CRecordError(RecordErrorCode::Range, "Value out of range for " + std::string(key) +
                                                " in " + layout.typeName + " record: " + what,
                      key);
}

}

// The table is built on the first call, and C++ runs that initialisation once even when threads
// race for it. findRecordLayout answers pointers into this vector, so its rows must stay as they
// are once built.
const std::vector<RecordLayout>& recordLayouts()
{
  // The messages of a record cut short or unreadable keep their original
  // wording, misspellings included: scripts compare them. Never destroyed,
  // so that threads still loading the package or reading files while the
  // process exits can look it up after static destructors have run.
  static const std::vector<RecordLayout>& layouts = *new std::vector<RecordLayout>{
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
     "channels", {{"DCOffsets", &kUnsigned32}, {"thresholds", &kUnsigned32}},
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
     "numsamples", {{"samples", &kUnsigned16}},
     "Premature EOF encountered on event read",
     "Waveform (event) read failed"},
  };
  return layouts;
}

// The row lives as long as the process, so a caller may keep the pointer, as CRecordBuilder does.
const RecordLayout* findRecordLayout(uint32_t type)
{
  for (const RecordLayout& layout : recordLayouts()) {
    if (layout.type == type) {
      return &layout;
    }
  }
  return nullptr;
}

const RecordLayout* findRecordLayout(const std::string& typeName)
{
  for (const RecordLayout& layout : recordLayouts()) {
    if (typeName == layout.typeName) {
      return &layout;
    }
  }
  return nullptr;
}

std::size_t fixedPartSize(const RecordLayout& layout)
{
  // An index one past the last field sums every width. For the data row that is seven fields of 4
  // bytes and one of 8, so 36.
  return fieldOffset(layout, layout.fields.size());
}

int fieldIndex(const RecordLayout& layout, const std::string& key)
{
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    if (key == layout.fields[i].key) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int arrayIndex(const RecordLayout& layout, const std::string& key)
{
  for (std::size_t i = 0; i < layout.arrays.size(); ++i) {
    if (key == layout.arrays[i].key) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Adds up the widths before the field: timeofday follows four 4-byte fields and starts at 16,
// shift at 24. The index may equal the number of fields but not exceed it.
std::size_t fieldOffset(const RecordLayout& layout, std::size_t index)
{
  std::size_t offset = 0;
  for (std::size_t i = 0; i < index; ++i) {
    offset += layout.fields[i].type->size;
  }
  return offset;
}

uint32_t elementCount(const RecordLayout& layout, const unsigned char* fixedPart)
{
  if (!layout.countKey) {
    return 0;
  }
  // A row's countKey must name one of its own fixed fields, since fieldIndex's -1 is no usable
  // index. In the settings row, channels is field 7, so the count is read at byte 28.
  return byteorder::readLittleEndian32(fixedPart + fieldOffset(layout, fieldIndex(layout, layout.countKey)));
}

int64_t decodeInteger(const FieldType& type, const unsigned char* bytes)
{
  switch (type.size) {
  case 2:
    return static_cast<int64_t>(byteorder::loadLittleEndian<2>(bytes));
  case 4:
    // Going through int32_t makes the widening copy the sign: four FF bytes give -1 for kSigned32
    // but 4294967295 for kUnsigned32.
    return type.minimum < 0 ? static_cast<int64_t>(static_cast<int32_t>(byteorder::readLittleEndian32(bytes)))
                            : static_cast<int64_t>(byteorder::readLittleEndian32(bytes));
  default:
    return static_cast<int64_t>(byteorder::loadLittleEndian<8>(bytes));
  }
}

std::string decodeText(const FieldType& type, const unsigned char* bytes)
{
  // When a text fills its field there is no NUL to find, and the search ends at the field's end,
  // so all 20 bytes are kept.
  const unsigned char* end = std::find(bytes, bytes + type.size, 0);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

void encodeInteger(const FieldType& type, int64_t value, unsigned char* bytes)
{
  // The conversion to unsigned wraps modulo 2^64, so the low bytes are the two's complement form:
  // -2 in four bytes becomes FE FF FF FF.
  uint64_t word = static_cast<uint64_t>(value);
  switch (type.size) {
  case 2:
    byteorder::storeLittleEndian<2>(bytes, word);
    break;
  case 4:
    byteorder::storeLittleEndian<4>(bytes, word);
    break;
  default:
    byteorder::storeLittleEndian<8>(bytes, word);
  }
}

void encodeText(const FieldType& type, const std::string& text, unsigned char* bytes)
{
  // Clearing first supplies the padding and wipes whatever longer text the field held before.
  std::memset(bytes, 0, type.size);
  std::memcpy(bytes, text.data(), std::min(text.size(), type.size));
}

void checkInteger(const FieldType& type, int64_t value, const RecordLayout& layout, const char* key)
{
  // Both bounds are allowed values: kUnsigned16 takes 0 and 65535, while -1 and 65536 throw.
  if (value < type.minimum || value > type.maximum) {
    throw rangeError(layout, key, std::to_string(value) + " is not between " +
                                    std::to_string(type.minimum) + " and " +
                                    std::to_string(type.maximum));
  }
}

void checkText(const FieldType& type, const std::string& text, const RecordLayout& layout,
               const char* key)
{
  if (text.size() > type.size) {
    throw rangeError(layout, key, "longer than " + std::to_string(type.size) + " bytes");
  }
  if (text.find('\0') != std::string::npos) {
    throw rangeError(layout, key, "a text may not hold NUL");
  }
}

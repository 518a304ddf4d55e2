// The data-file format: its record kinds as rows of one table (type, keys,
// field encodings, arrays and the messages of a record cut short), and the
// encoding of each field. Knows no Tcl: readers and writers of every kind
// (the Tcl commands, the fuzzer, the tests) share this one description.
//
// A file is a sequence of records, each an 8-byte header (a word the reader
// skips and writers fill with the record's size, then the type) and a body:
// a fixed part of little-endian integers and 20-byte texts without padding,
// then the record's arrays, whose element count is one of its fixed fields.
#ifndef RECORDFORMAT_RECORDLAYOUT_H
#define RECORDFORMAT_RECORDLAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a field or array element is stored: its width, whether it is a text
// (else a little-endian integer), and the integers it can hold.
struct FieldType
{
  std::size_t size;
  bool text;
  int64_t minimum;
  int64_t maximum;
};

extern const FieldType kUnsigned16;  // samples
extern const FieldType kUnsigned32;
extern const FieldType kSigned32;
extern const FieldType kSigned64;
extern const FieldType kText20;      // NUL-terminated unless it fills the field

struct FieldLayout
{
  const char* key;
  const FieldType* type;
};

struct ArrayLayout
{
  const char* key;
  const FieldType* elementType;
};

struct RecordLayout
{
  uint32_t type;
  const char* typeName;    // value of a record's `type` key
  const char* recordName;  // how messages name the record
  std::vector<FieldLayout> fields;
  const char* countKey;    // the fixed field that counts the arrays' elements; nullptr: no arrays
  std::vector<ArrayLayout> arrays;
  const char* prematureEnd;
  const char* readFailed;
};

constexpr std::size_t kRecordHeaderSize = 8;
// Largest element count in one record: generous for real boards, and small
// enough that a damaged count can neither exhaust memory nor overflow the
// byte count of a read. Writers refuse larger counts, so that every record
// they write can be read back.
constexpr uint32_t kMaxRecordElements = 16u * 1024u * 1024u;

// Every record kind, and the layout of one type or type name (nullptr when
// there is none).
const std::vector<RecordLayout>& recordLayouts();
const RecordLayout* findRecordLayout(uint32_t type);
const RecordLayout* findRecordLayout(const std::string& typeName);

std::size_t fixedPartSize(const RecordLayout& layout);
// Index of a fixed field in layout.fields, or of an array in layout.arrays;
// -1 when the record has no such key.
int fieldIndex(const RecordLayout& layout, const std::string& key);
int arrayIndex(const RecordLayout& layout, const std::string& key);
// Byte offset of fields[index] in the fixed part.
std::size_t fieldOffset(const RecordLayout& layout, std::size_t index);
// The element count a fixed part holds (0 for a record without arrays).
uint32_t elementCount(const RecordLayout& layout, const unsigned char* fixedPart);

// Field encodings. Integers decode zero- or sign-extended as their type
// says; texts decode to the bytes before the first NUL (all of them when
// there is none). Encoding takes a value already checked to fit (see
// checkInteger, checkText); a text shorter than the field is NUL-padded.
int64_t decodeInteger(const FieldType& type, const unsigned char* bytes);
std::string decodeText(const FieldType& type, const unsigned char* bytes);
void encodeInteger(const FieldType& type, int64_t value, unsigned char* bytes);
void encodeText(const FieldType& type, const std::string& text, unsigned char* bytes);

// Whether a value fits a field: a CRecordError (Range, naming key) when not.
// A text fits when it has at most the field's bytes and no NUL (a NUL would
// end it early for every reader).
void checkInteger(const FieldType& type, int64_t value, const RecordLayout& layout, const char* key);
void checkText(const FieldType& type, const std::string& text, const RecordLayout& layout,
               const char* key);

#endif

// The record reader of the binary data files: reads the next record from a
// descriptor and turns it into a Tcl dictionary whose first key is `type`
// and whose other keys follow the record's layout in file order.
#ifndef BINARYIN_RECORDREADER_H
#define BINARYIN_RECORDREADER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include "tclencap/tclintegerpool.h"
#include "tclencap/tclobject.h"

// How a fixed-part field is stored: its width and how its bytes become a
// Tcl value.
struct FieldType
{
  std::size_t size;
  Tcl_Obj* (*decode)(const unsigned char* bytes);
};

extern const FieldType kUnsigned32;  // little-endian, zero-extended
extern const FieldType kSigned32;    // little-endian, sign-extended
extern const FieldType kSigned64;    // little-endian
extern const FieldType kText20;      // NUL-terminated text in 20 bytes

struct FieldLayout
{
  const char* key;
  const FieldType* type;
};

// An array follows the fixed part; its element count is the fixed field
// named by the record's countKey.
struct ArrayLayout
{
  const char* key;
  std::size_t elementSize;
};

struct RecordLayout
{
  uint32_t type;
  const char* typeName;    // value of the dictionary's `type` key
  const char* recordName;  // how messages name the record
  std::vector<FieldLayout> fields;
  const char* countKey;    // nullptr when the record has no arrays
  std::vector<ArrayLayout> arrays;
  const char* prematureEnd;
  const char* readFailed;
};

constexpr std::size_t kRecordHeaderSize = 8;
// Largest element count accepted in one record: generous for real boards,
// and small enough that a damaged count can neither exhaust memory nor
// overflow the byte count of a read.
constexpr uint32_t kMaxRecordElements = 16u * 1024u * 1024u;

// One piece of a record (fixed part or array) as read from the file. Its
// bytes start uninitialised: a read fills them whole or the record fails.
struct RecordPiece
{
  explicit RecordPiece(std::size_t pieceSize) : bytes(new unsigned char[pieceSize]), size(pieceSize) {}

  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size;
};

// Every record kind, and the layout of one type (nullptr for a type that
// does not exist).
const std::vector<RecordLayout>& recordLayouts();
const RecordLayout* findRecordLayout(uint32_t type);
std::size_t fixedPartSize(const RecordLayout& layout);

// Reads records from descriptors and builds their dictionaries. The array
// elements are mostly 16-bit samples, so the lists take their values from an
// integer pool rather than a new value per element; the dictionary keys are
// shared the same way.
// A reader, like the values it holds, belongs to the thread of one
// interpreter.
class CRecordReader
{
public:
  CRecordReader();
  CRecordReader(const CRecordReader&) = delete;
  CRecordReader& operator=(const CRecordReader&) = delete;

  // Reads the next record with one read call per piece (header, fixed part,
  // each array). Gives no value at end of file. Format errors are thrown as
  // CCommandError (VELK FORMAT); failed reads as CSystemError with the
  // system's text. Bytes read before an error stay consumed.
  std::optional<CTCLObject> read(int descriptor);

private:
  // The words of one record kind's dictionary: its keys in order (type,
  // the fixed fields, the arrays) and the value of its `type` key.
  struct DictionaryWords
  {
    std::vector<CTCLObject> keys;
    CTCLObject typeName;
  };

  CTCLObject buildDictionary(const RecordLayout& layout, const RecordPiece& fixedPart,
                             const std::vector<RecordPiece>& arrays);
  template <std::size_t ElementSize>
  Tcl_Obj* listOf(const RecordPiece& piece);

  std::vector<DictionaryWords> m_Words;  // one per entry of recordLayouts()
  CTCLIntegerPool m_Integers;
  std::vector<Tcl_Obj*> m_Elements;      // room to gather a list's elements
};

#endif

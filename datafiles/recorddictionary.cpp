// Dictionaries of the records the core reads: the fixed fields decoded in
// layout order, the arrays as lists of pooled integers.
#include "datafiles/recorddictionary.h"

#include "byteorder/littleendian.h"
#include "tclencap/bytetext.h"
#include "tclencap/tclcompat.h"

namespace {

void putEntry(const CTCLObject& dictionary, const CTCLObject& key, Tcl_Obj* value)
{
  Tcl_DictObjPut(nullptr, dictionary.getObject(), key.getObject(), value);
}

// A fixed field as a Tcl value; answers a new object with no reference taken.
// Texts become one character per byte.
Tcl_Obj* fieldValue(const FieldType& type, const unsigned char* bytes)
{
  if (type.text) {
    std::string text = decodeText(type, bytes);
    return tclencap::newByteText(text.data(), text.size());
  }
  return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(decodeInteger(type, bytes)));
}

}

CRecordDictionaryReader::CRecordDictionaryReader()
{
  for (const RecordLayout& layout : recordLayouts()) {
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

// Arrays hold unsigned elements of 2 or 4 bytes; each width has its own
// loop, so the samples' loop decodes without a test per element.
template <std::size_t ElementSize>
Tcl_Obj* CRecordDictionaryReader::listOf(const RecordPiece& piece)
{
  std::size_t count = piece.size / ElementSize;
  m_Elements.resize(count);
  const unsigned char* element = piece.bytes.get();
  for (std::size_t i = 0; i < count; ++i, element += ElementSize) {
    m_Elements[i] = m_Integers.integer(static_cast<int64_t>(byteorder::loadLittleEndian<ElementSize>(element)));
  }
  return Tcl_NewListObj(static_cast<Tcl_Size>(count), m_Elements.data());
}

CTCLObject CRecordDictionaryReader::buildDictionary(const RawRecord& record)
{
  const RecordLayout& layout = *record.layout;
  const DictionaryWords& words = m_Words[static_cast<std::size_t>(&layout - recordLayouts().data())];
  auto key = words.keys.begin();
  CTCLObject dictionary(Tcl_NewDictObj());
  putEntry(dictionary, *key++, words.typeName.getObject());
  const unsigned char* field = record.fixedPart.bytes.get();
  for (const FieldLayout& fieldLayout : layout.fields) {
    putEntry(dictionary, *key++, fieldValue(*fieldLayout.type, field));
    field += fieldLayout.type->size;
  }
  for (std::size_t i = 0; i < record.arrays.size(); ++i) {
    Tcl_Obj* list = layout.arrays[i].elementType->size == 2 ? listOf<2>(record.arrays[i])
                                                            : listOf<4>(record.arrays[i]);
    putEntry(dictionary, *key++, list);
  }
  return dictionary;
}

std::optional<CTCLObject> CRecordDictionaryReader::read(int descriptor)
{
  std::optional<RawRecord> record = readRecord(descriptor);
  if (!record) {
    return std::nullopt;
  }
  return buildDictionary(*record);
}

// The Tcl side of the data-file reader: reads the next record with the
// record-format core and turns it into a Tcl dictionary whose first key is
// `type` and whose other keys follow the record's layout in file order.
#ifndef DATAFILES_RECORDDICTIONARY_H
#define DATAFILES_RECORDDICTIONARY_H

#include <cstddef>
#include <optional>
#include <vector>
#include "recordformat/recordreader.h"
#include "tclencap/tclintegerpool.h"
#include "tclencap/tclobject.h"

// Reads records from descriptors and builds their dictionaries. The array
// elements are mostly 16-bit samples, so the lists take their values from an
// integer pool rather than a new value per element; the dictionary keys are
// shared the same way.
// A reader, like the values it holds, belongs to the thread of one
// interpreter.
class CRecordDictionaryReader
{
public:
  CRecordDictionaryReader();
  CRecordDictionaryReader(const CRecordDictionaryReader&) = delete;
  CRecordDictionaryReader& operator=(const CRecordDictionaryReader&) = delete;

  // Reads the next record (see readRecord); gives no value at end of file.
  // Throws the core's CRecordError. Bytes read before an error stay consumed.
  std::optional<CTCLObject> read(int descriptor);

private:
  // The words of one record kind's dictionary: its keys in order (type,
  // the fixed fields, the arrays) and the value of its `type` key.
  struct DictionaryWords
  {
    std::vector<CTCLObject> keys;
    CTCLObject typeName;
  };

  CTCLObject buildDictionary(const RawRecord& record);
  // Answers a new list with no reference taken.
  template <std::size_t ElementSize>
  Tcl_Obj* listOf(const RecordPiece& piece);

  std::vector<DictionaryWords> m_Words;  // one per entry of recordLayouts()
  CTCLIntegerPool m_Integers;
  std::vector<Tcl_Obj*> m_Elements;      // room to gather a list's elements
};

#endif

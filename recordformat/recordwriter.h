// Writing records of the data-file format: CRecordBuilder composes the bytes
// of one record from values, checking each against its field, and
// CRecordFileWriter appends whole records to a file.
//
// Both belong to one thread at a time; neither keeps a pointer to the
// values it is given.
#ifndef RECORDFORMAT_RECORDWRITER_H
#define RECORDFORMAT_RECORDWRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "recordformat/datafile.h"
#include "recordformat/recordlayout.h"

// The bytes of one record, built field by field in any order. Each value is
// checked as it is set (CRecordError Range naming its key); finish() checks
// that the record is complete and consistent. The buffers are kept from one
// record to the next, so a builder reused for a stream of events allocates
// only when a record is larger than every earlier one.
class CRecordBuilder
{
public:
  // Starts a new record of the layout: no field or array set yet.
  void start(const RecordLayout& layout);

  void setInteger(std::size_t field, int64_t value);
  void setText(std::size_t field, const std::string& text);
  // Room for count elements of array `array` (its old contents are gone);
  // fill it with setElement or with little-endian bytes written straight to
  // the pointer answered, count times the element size of them.
  unsigned char* setArrayLength(std::size_t array, std::size_t count);
  void setElement(std::size_t array, std::size_t index, int64_t value);

  // The whole record, header included (its first word is the record's size
  // in bytes). Throws CRecordError: MissingKey for the first field or array
  // (in layout order) not set, Range for an element count above
  // kMaxRecordElements, Length when an array's length is not the count
  // field's value. The bytes stay valid until the next start().
  const std::vector<unsigned char>& finish();
  // The same checks, the record's bytes appended to batch.
  void finishInto(std::vector<unsigned char>& batch);

private:
  const RecordLayout* m_pLayout = nullptr;
  std::vector<unsigned char> m_FixedPart;
  std::vector<bool> m_FieldSet;
  std::vector<std::vector<unsigned char>> m_Arrays;
  std::vector<std::size_t> m_ArrayLength;  // elements; SIZE_MAX while not set
  std::vector<unsigned char> m_Record;
};

// A data file opened for writing: the one writer of its file, which it
// holds the write lock of (see lockForWriting), appending whole batches of
// records, each batch with as few write calls as the system allows.
//
// A failed write never leaves part of a batch for a later one to follow:
// the file is cut back to where the batch began and later writes go on
// from there. When the file cannot be cut back (a device, a pipe) and part
// of the batch did reach it, the writer refuses every later write with the
// error of that failure, so the file holds whole records followed by at
// most that one fragment. A batch that would grow a regular file past the
// process's file-size limit is refused before any byte is written (EFBIG),
// so the limit's signal is never raised.
class CRecordFileWriter
{
public:
  // Creates or truncates the file, or with append keeps it and writes after
  // its last whole record: a tail cut short (a writer that stopped
  // part-way) is cut off, and cutBytes() says how many bytes went. Throws
  // CRecordError: File "Open failed for: <path>: <text>"; Locked when
  // another handle or process writes the file; Format "Cannot append to
  // <path>: <what the walk met>" when the file's bytes are not records
  // (nothing is then changed).
  CRecordFileWriter(const std::string& path, bool append);

  // Writes the records whose bytes follow one another in batch: all of
  // them or (see above) none. Throws CRecordError File "Write failed for:
  // <path>: <system text>".
  void write(const unsigned char* batch, std::size_t size);
  void write(const std::vector<unsigned char>& batch) { write(batch.data(), batch.size()); }

  const std::string& path() const { return m_File.path(); }
  // The file's size: where the next batch begins.
  int64_t size() const { return m_nEnd; }
  // The bytes of a tail cut short that opening cut off; 0 when there was none.
  int64_t cutBytes() const { return m_nCutBytes; }

private:
  // Locks the file, then empties it or cuts a torn tail back.
  void prepare(bool append);
  void failWrite(int error, std::size_t written);

  CDataFile m_File;
  bool m_bRegular = false;  // a regular file, which the size limit applies to
  int64_t m_nEnd = 0;       // where the next batch begins
  int64_t m_nCutBytes = 0;
  int m_nRefusingError = 0; // the error of a fragment that could not be removed
};

#endif

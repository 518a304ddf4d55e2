// Reading the next record of a data file from a descriptor into memory,
// checked against its layout but not yet turned into any language's values.
#ifndef RECORDFORMAT_RECORDREADER_H
#define RECORDFORMAT_RECORDREADER_H

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>
#include "recordformat/recordlayout.h"

// One piece of a record (fixed part or array) as read from the file. Its
// bytes start uninitialised: a read fills them whole or the record fails.
struct RecordPiece
{
  explicit RecordPiece(std::size_t pieceSize) : bytes(new unsigned char[pieceSize]), size(pieceSize) {}

  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size;
};

// A whole record: its layout, its fixed part, and one piece per array of the
// layout (each of the element count times its element size).
struct RawRecord
{
  const RecordLayout* layout;
  RecordPiece fixedPart;
  std::vector<RecordPiece> arrays;
};

// Reads the next record with one read call per piece (header, fixed part,
// each array), so that a file another program appends to whole records is
// read record by record. Gives no value at end of file. Throws CRecordError:
// Format for a record cut short, an invalid type or a count above
// kMaxRecordElements; File (with the layout's or the header's read-failure
// text) when a read fails. Bytes read before an error stay consumed.
std::optional<RawRecord> readRecord(int descriptor);

// Walks the records of a file of fileSize bytes from its start, header and
// fixed part of each, as readRecord would read them but without reading
// their arrays, and answers where the last whole record ends: fileSize when
// every record is whole, less when the last one is cut short. Throws
// CRecordError: Format ("<reader's message> at byte <offset>") when a header
// names no record type or a count is above kMaxRecordElements, as such bytes
// are not records at all; File when a read fails. Leaves the descriptor's
// position anywhere.
int64_t wholeRecordsEnd(int descriptor, int64_t fileSize);

#endif

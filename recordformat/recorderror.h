// CRecordError: every failure of the record-format core, typed so that a
// caller (a Tcl layer, a fuzzer, a test) can tell the kinds apart without
// parsing messages. It carries the message as users see it, what kind of
// failure it is, the system error number of a failed file operation, and the
// record key a refused value belongs to.
#ifndef RECORDFORMAT_RECORDERROR_H
#define RECORDFORMAT_RECORDERROR_H

#include <stdexcept>
#include <string>

enum class RecordErrorCode
{
  Format,      // the bytes of a file do not follow the format
  File,        // a system call on a file failed (systemError() says why)
  Locked,      // another handle or process writes the file
  MissingKey,  // a record to write lacks a key (key())
  UnknownKey,  // a record to write has a key its type does not have (key())
  Range,       // a value to write does not fit its field (key())
  Length,      // an array's length disagrees with its count field (key(): the count)
};

class CRecordError : public std::runtime_error
{
public:
  CRecordError(RecordErrorCode code, const std::string& message, std::string key = {},
               int systemError = 0);

  RecordErrorCode code() const { return m_Code; }
  const std::string& key() const { return m_Key; }
  int systemError() const { return m_nSystemError; }

private:
  RecordErrorCode m_Code;
  std::string m_Key;
  int m_nSystemError;
};

// A failed system call: message action + ": " + the system's text for error.
CRecordError systemError(int error, const std::string& action);
std::string systemErrorText(int error);

#endif

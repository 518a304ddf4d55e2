// The record-format core's error type and the system texts it quotes.
#include "recordformat/recorderror.h"

#include <system_error>
#include <utility>

// Builds the exceptions; systemError turns an error number into a File error that carries both its
// text and the number.
CRecordError::CRecordError(RecordErrorCode code, const std::string& message, std::string key,
                           int systemError)
  : std::runtime_error(message), m_Code(code), m_Key(std::move(key)), m_nSystemError(systemError)
{
}

std::string systemErrorText(int error)
{
  // The generic category expects errno values, so a Windows GetLastError code would get unrelated
  // text.
  return std::generic_category().message(error);
}

CRecordError systemError(int error, const std::string& action)
{
  return CRecordError(RecordErrorCode::File, action + ": " + systemErrorText(error), {}, error);
}

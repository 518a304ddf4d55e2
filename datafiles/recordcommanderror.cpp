// Error codes of the data-file commands' record errors.
#include "datafiles/recordcommanderror.h"

#include <cerrno>
#include "tclencap/tclcompat.h"

namespace {

// Tcl's symbolic name of a system error number (ENOENT, ...).
std::string errorId(int error)
{
  // Tcl_ErrnoId takes no argument and reads errno, so the saved number must be put there first;
  // the previous errno is lost.
  errno = error;
  return Tcl_ErrnoId();
}

}

CCommandError recordCommandError(const CRecordError& error)
{
  switch (error.code()) {
  case RecordErrorCode::Format:
    return formatError(error.what());
  case RecordErrorCode::File:
    return fileError(error.what(), errorId(error.systemError()));
  case RecordErrorCode::Locked:
    return fileError(error.what(), "LOCKED");
  case RecordErrorCode::MissingKey:
  case RecordErrorCode::UnknownKey:
    // Both kinds give the same code, so only the message tells them apart: a record without type
    // yields KEY type.
    return valueError(error.what(), "KEY", error.key());
  case RecordErrorCode::Range:
    return valueError(error.what(), "RANGE", error.key());
  case RecordErrorCode::Length:
    return valueError(error.what(), "LENGTH", error.key());
  }
  // Reached only by a code that no case above names.
  return plainError(error.what());
}

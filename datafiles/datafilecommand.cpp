// The error handling the data-file commands share.
#include "datafiles/datafilecommand.h"

#include <exception>
#include "datafiles/recordcommanderror.h"
#include "stream/streamerror.h"
#include "velkerrors/velkerrors.h"

namespace {

void fail(CTCLInterpreter& interp, const CCommandError& error)
{
  interp.setResult(error.message());
  setErrorCode(interp, error);
}

}

std::string unknownDataFileSubcommand(const std::string& word)
{
  return word + " is not a valid subcommand";
}

void reportDataFileFailure(CTCLInterpreter& interp)
{
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type. Outside
    // a catch block the bare throw would end the program through std::terminate.
    throw;
  }
  catch (const CCommandError& error) {
    fail(interp, error);
  }
  catch (const WrongWordCount& failure) {
    fail(interp, usageError(failure));
  }
  catch (const UnknownSubcommand& failure) {
    fail(interp, subcommandError(failure));
  }
  catch (const CRecordError& failure) {
    fail(interp, recordCommandError(failure));
  }
  catch (const CStreamError& failure) {
    fail(interp, streamError(failure.what(), failure.codeName()));
  }
  catch (const std::exception& failure) {
    // Clauses are tried in order, so the base class comes last; placed earlier it would take
    // failures derived from it.
    fail(interp, plainError(failure.what()));
  }
}

// The error handling the data-file commands share.
#include "datafilecommand.h"

#include <exception>
#include "recordcommanderror.h"
#include "stream/streamerror.h"
#include "velkerrors/velkerrors.h"
#include "tclencap/exception.h"

namespace {

// Turns a caught failure into the command's outcome: the message becomes the interpreter's result
// and the error code is set beside it.
void fail(CTCLInterpreter& interp, const CCommandError& error)
{
  interp.setResult(error.message());
  setErrorCode(interp, error);
}

}

// The first matching handler wins, so the specific types stand before std::exception, whose
// handler keeps only the what() text. CException has its own handler because its text comes from
// ReasonText().
int runDataFileCommand(CTCLInterpreter& interp,
                       void (*work)(void* command, CTCLInterpreter& interp, std::vector<CTCLObject>& objv),
                       void* command, std::vector<CTCLObject>& objv)
{
  try {
    work(command, interp, objv);
    return TCL_OK;
  }
  catch (const CCommandError& error) {
    fail(interp, error);
  }
  catch (const CRecordError& failure) {
    fail(interp, recordCommandError(failure));
  }
  catch (const CStreamError& failure) {
    fail(interp, streamError(failure.what(), failure.codeName()));
  }
  catch (const std::exception& failure) {
    fail(interp, plainError(failure.what()));
  }
  catch (const CException& failure) {
    fail(interp, plainError(failure.ReasonText()));
  }
  return TCL_ERROR;
}

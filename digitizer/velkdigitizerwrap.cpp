// Package entry of the velkdigitizer extension: binds to the Tcl stub table,
// provides the package, creates the ::VELK namespace with the variable that
// names the board library, and the command objects. Each command object is
// owned by its Tcl command and ends with it; the interpreter owns the wrapper
// the commands share.
#include <cstdio>
#include <memory>
#include <vector>
#include "tclencap/tclcompat.h"
#include "boardlibrary.h"
#include "digitizer/digitizer.h"
#include "digitizer/subcommandhelpers.h"
#ifndef ACQBRIDGE_EARLIER_REVISION
#include "datafiles/tclbinaryin.h"
#include "datafiles/tclbinaryout.h"
#endif

namespace {

// The lowest Tcl whose stub table holds every entry the package calls (the
// last of them to arrive, Tcl_CreateNamespace and Tcl_AppendObjToErrorInfo,
// came with 8.5), for both revisions; any later version is accepted.
const char kTclVersion[] = TCLCOMPAT_THIS_OR_LATER("8.5");

// The command objects made so far; they go to their Tcl commands once all
// are made, so a load that fails part-way deletes the ones it made.
typedef std::vector<std::unique_ptr<CTCLObjectProcessor>> CommandList;

void createCommands(CTCLInterpreter& interp, CommandList& created)
{
  Tcl_CreateNamespace(interp.getInterpreter(), "::VELK", nullptr, nullptr);
  // "simulated" or "maker": which board library this build links.
  Tcl_SetVar2(interp.getInterpreter(), "::VELK::boardLibrary", nullptr, ACQBRIDGE_BOARD_LIBRARY,
              TCL_GLOBAL_ONLY);
  created.push_back(std::make_unique<CDigitizer>(interp));
#ifndef ACQBRIDGE_EARLIER_REVISION
  created.push_back(std::make_unique<CTCLBinaryIn>(interp, "VELK::binaryin"));
  created.push_back(std::make_unique<CTCLBinaryOut>(interp, "VELK::binaryout"));
#endif
}

}

extern "C" DLLEXPORT int Velkdigitizerwrap_Init(Tcl_Interp* pInterp)
{
  if (!Tcl_InitStubs(pInterp, kTclVersion, 0)) {
    std::fputs("Failed to initialize the stubs interface trying to continue\n", stderr);
    return TCL_ERROR;
  }
  int status = Tcl_PkgProvide(pInterp, "velkdigitizer", "1.0");
  if (status != TCL_OK) {
    return status;
  }
  CTCLInterpreter& interpreter = CTCLInterpreter::wrapperOf(pInterp);
  CommandList created;
  try {
    createCommands(interpreter, created);
  }
  catch (...) {
    interpreter.setResult(
      currentExceptionMessage("Package load failed, uanticipated exception type thrown"));
    return TCL_ERROR;
  }
  for (auto& command : created) {
    command.release()->giveToCommand();
  }
  return status;
}

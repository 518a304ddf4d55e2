// Package entry of the velkdigitizer extension: binds to the Tcl stub table,
// provides the package, creates the ::VELK namespace with the variable that
// names the board library, and the command objects.
// The interpreter wrapper and the command objects live until the process
// ends; they are destroyed only when the load itself fails part-way.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "tclencap/tclcompat.h"
#include "digitizer.h"
#include "revision.h"
#include "subcommandhelpers.h"
#ifndef ACQBRIDGE_EARLIER_REVISION
#include "tclbinaryin.h"
#include "tclbinaryout.h"
#endif

namespace {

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
  if (!Tcl_InitStubs(pInterp, TCLCOMPAT_THIS_OR_LATER(VELKDIGITIZER_TCL_VERSION), 0)) {
    std::fputs("Failed to initialize the stubs interface trying to continue\n", stderr);
    return TCL_ERROR;
  }
  int status = Tcl_PkgProvide(pInterp, "velkdigitizer", "1.0");
  if (status != TCL_OK) {
    return status;
  }
  CTCLInterpreter* pInterpreter = new CTCLInterpreter(pInterp);
  CommandList created;
  try {
    createCommands(*pInterpreter, created);
  }
  catch (...) {
    created.clear();
    pInterpreter->setResult(
      currentExceptionMessage("Package load failed, uanticipated exception type thrown"));
    return TCL_ERROR;
  }
  for (auto& command : created) {
    command.release();
  }
  return status;
}

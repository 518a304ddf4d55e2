// Tcl for the fuzz programs: the library's process state and one
// interpreter with a filled stub table, made on first use.
#ifndef FUZZ_FUZZTCL_H
#define FUZZ_FUZZTCL_H

#include <stdexcept>
#include "tclencap/tclcompat.h"

inline Tcl_Interp* fuzzInterpreter()
{
  static Tcl_Interp* interp = [] {
    Tcl_FindExecutable(nullptr);
    Tcl_Interp* created = Tcl_CreateInterp();
    // Fills the stub table that the project's code calls through.
    if (!tclcompatFillStubTable(created)) {
      throw std::runtime_error("Tcl stub initialisation failed");
    }
    return created;
  }();
  return interp;
}

#endif

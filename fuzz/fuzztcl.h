// Tcl for the fuzz programs: the library's process state and one
// interpreter with a filled stub table, made on first use.
#ifndef FUZZ_FUZZTCL_H
#define FUZZ_FUZZTCL_H

#include <stdexcept>
#include <tcl.h>

// Without USE_TCL_STUBS tcl.h turns Tcl_InitStubs into a version check; the
// stub library's own function is the one that fills the table the project's
// code calls through.
#undef Tcl_InitStubs

inline Tcl_Interp* fuzzInterpreter()
{
  static Tcl_Interp* interp = [] {
    Tcl_FindExecutable(nullptr);
    Tcl_Interp* created = Tcl_CreateInterp();
    if (!Tcl_InitStubs(created, "8.5", 0)) {
      throw std::runtime_error("Tcl stub initialisation failed");
    }
    return created;
  }();
  return interp;
}

#endif

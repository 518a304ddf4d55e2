// Replaces one Tcl call for the code under test, which reaches Tcl through
// the stub table: the table is copied, the entry replaced, and the copy
// installed until the patch goes out of scope.
#ifndef TESTS_UNIT_STUBPATCH_H
#define TESTS_UNIT_STUBPATCH_H

#include <tcl.h>

class FailingThreadCreation
{
public:
  FailingThreadCreation() : m_Patched(*tclStubsPtr), m_pSaved(tclStubsPtr)
  {
    m_Patched.tcl_CreateThread = refuse;
    tclStubsPtr = &m_Patched;
  }
  ~FailingThreadCreation() { tclStubsPtr = m_pSaved; }
  FailingThreadCreation(const FailingThreadCreation&) = delete;
  FailingThreadCreation& operator=(const FailingThreadCreation&) = delete;

private:
  static int refuse(Tcl_ThreadId*, Tcl_ThreadCreateProc*, ClientData, int, int) { return TCL_ERROR; }

  TclStubs m_Patched;
  const TclStubs* m_pSaved;
};

#endif

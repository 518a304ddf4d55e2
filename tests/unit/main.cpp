// GoogleTest entry for the C++ unit tests: creates the process's Tcl library
// state and fills the stub table, so code built against the stubs can run.
#include <tcl.h>
#include <gtest/gtest.h>

// Without USE_TCL_STUBS tcl.h turns Tcl_InitStubs into a version check;
// the stub library's own function is the one that fills the table.
#undef Tcl_InitStubs

int main(int argc, char** argv)
{
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* interp = Tcl_CreateInterp();
  if (!Tcl_InitStubs(interp, "8.5", 0)) {
    return 2;
  }
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  Tcl_DeleteInterp(interp);
  return status;
}

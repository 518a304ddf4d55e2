// GoogleTest entry for the C++ unit tests: creates the process's Tcl library
// state and fills the stub table, so code built against the stubs can run.
#include <gtest/gtest.h>
#include "tclencap/tclcompat.h"

int main(int argc, char** argv)
{
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* interp = Tcl_CreateInterp();
  if (!tclcompatFillStubTable(interp)) {
    return 2;
  }
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  Tcl_DeleteInterp(interp);
  // Ends as tclsh does, through Tcl's exit handlers, which stop and join the
  // threads Tcl and our code started (Tcl's clock calibration thread on
  // Windows, wait threads), rather than leaving them to the process's end.
  Tcl_Exit(status);
}

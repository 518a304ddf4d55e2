// Interrupt registrations of ::VELK::digitizer whose wait thread cannot be
// started: the sub-command fails, the registration stays entered without a
// running thread, and a later disarm or replacement works.
// CTest labels: threads
#include "digitizer/digitizer.h"
#include "tests/unit/stubpatch.h"
#include "tests/unit/tclfixture.h"
#include "velksim/model/velksimcontrol.h"

class InterruptStartTest : public TclFixture
{
protected:
  void SetUp() override
  {
    velksim::reset();
    m_pDigitizer = std::make_unique<CDigitizer>(interp());
  }
  void TearDown() override
  {
    m_pDigitizer.reset();
    velksim::reset();
  }

  // The result of a script and whether it failed.
  std::string run(const std::string& script)
  {
    int status = Tcl_Eval(raw(), script.c_str());
    return (status == TCL_OK ? "" : "error: ") + result();
  }

  std::unique_ptr<CDigitizer> m_pDigitizer;
};

TEST_F(InterruptStartTest, AFailedStartLeavesTheRegistrationEnteredForALaterDisarm)
{
  const std::string board = run("::VELK::digitizer open usb 0");
  const std::string vme = "::VELK::digitizer onVmeInterrupt 0 usb 0 {1 2} 10";
  {
    FailingThreadCreation failing;
    EXPECT_EQ("error: Subcommand threw an unexpected exception",
              run("::VELK::digitizer onInterrupt " + board + " {set ::ran 1}"));
    EXPECT_EQ("error: Subcommand threw an unexpected exception", run(vme + " {set ::ran 2}"));
  }
  EXPECT_EQ("set ::ran 1", run("::VELK::digitizer onInterrupt " + board));
  EXPECT_EQ("set ::ran 2", run(vme));
  EXPECT_EQ("", run("::VELK::digitizer onInterrupt " + board + " {}"));
  EXPECT_EQ("", run("::VELK::digitizer onInterrupt " + board));
  EXPECT_EQ("", run(vme + " {set ::ran 3}"));
  EXPECT_EQ("set ::ran 3", run(vme));
  EXPECT_EQ("", run(vme + " {}"));
}

// The digitizer command object belongs to its Tcl command: it ends when a
// script deletes the command or its interpreter, also when interpreters on
// several threads come and go at the same moment.
// CTest labels: threads
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "digitizer/digitizer.h"

namespace {

std::atomic<int> liveCommands{0};

// The real command, counting the objects alive.
class CountedDigitizer : public CDigitizer
{
public:
  explicit CountedDigitizer(CTCLInterpreter& interp) : CDigitizer(interp) { ++liveCommands; }
  ~CountedDigitizer() override { --liveCommands; }
};

// Makes the command in a new interpreter as the package entry does.
Tcl_Interp* interpreterWithCommand()
{
  Tcl_Interp* pInterp = Tcl_CreateInterp();
  Tcl_CreateNamespace(pInterp, "::VELK", nullptr, nullptr);
  (new CountedDigitizer(CTCLInterpreter::wrapperOf(pInterp)))->giveToCommand();
  return pInterp;
}

}

TEST(DigitizerTest, RenamingTheCommandAwayFreesIt)
{
  Tcl_Interp* pInterp = interpreterWithCommand();
  EXPECT_EQ(liveCommands, 1);
  EXPECT_EQ(Tcl_Eval(pInterp, "rename ::VELK::digitizer {}"), TCL_OK);
  EXPECT_EQ(liveCommands, 0);
  Tcl_DeleteInterp(pInterp);
  EXPECT_EQ(liveCommands, 0);
}

TEST(DigitizerTest, DeletingTheInterpreterFreesTheCommand)
{
  Tcl_Interp* pInterp = interpreterWithCommand();
  EXPECT_EQ(liveCommands, 1);
  Tcl_DeleteInterp(pInterp);
  EXPECT_EQ(liveCommands, 0);
}

TEST(DigitizerTest, InterpretersOnThreadsAtOnceEachFreeTheirCommand)
{
  const int threadCount = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < threadCount; ++i) {
    threads.emplace_back([] {
      for (int cycle = 0; cycle < 20; ++cycle) {
        Tcl_DeleteInterp(interpreterWithCommand());
      }
      Tcl_FinalizeThread();
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(liveCommands, 0);
}

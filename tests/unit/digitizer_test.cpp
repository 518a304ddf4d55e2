// The digitizer command object: its process-wide mutex when interpreters on
// several threads create their commands at the same moment.
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#include "digitizer.h"

namespace {

// Holds every thread until all have arrived, then lets them go together.
class StartLine
{
public:
  explicit StartLine(int count) : m_Waiting(count) {}

  void arriveAndWait()
  {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (--m_Waiting == 0) {
      m_Go.notify_all();
    }
    m_Go.wait(lock, [this] { return m_Waiting == 0; });
  }

private:
  std::mutex m_Lock;
  std::condition_variable m_Go;
  int m_Waiting;
};

// On its own thread: an interpreter, a digitizer command in it made when the
// start line opens, and the mutex that command uses.
CTCLMutex* mutexOfCommandMadeAt(StartLine& start)
{
  CTCLInterpreter interp(Tcl_CreateInterp());
  start.arriveAndWait();
  CDigitizer command(interp);
  CTCLMutex* used = &CDigitizer::processMutex();
  return used;
}

}

TEST(DigitizerTest, CommandsMadeOnThreadsAtOnceShareOneMutex)
{
  const int threadCount = 8;
  StartLine start(threadCount);
  std::vector<CTCLMutex*> used(threadCount, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < threadCount; ++i) {
    threads.emplace_back([&, i] {
      used[i] = mutexOfCommandMadeAt(start);
      Tcl_FinalizeThread();
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (CTCLMutex* mutex : used) {
    EXPECT_EQ(mutex, &CDigitizer::processMutex());
  }
}

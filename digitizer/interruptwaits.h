// The wait threads of armed interrupt registrations. Each calls only its
// library wait, in a loop, and queues the registration's script event to the
// interpreter's thread after every interrupt. No library wait lasts longer
// than kLongestWaitMs, so a stop request is seen promptly whatever time-out
// the script chose, and while kQueueBound runs of the script are queued the
// thread stops waiting, so further interrupts stay pending on the board.
// CDigitizerInterruptWaitThread waits for one board, CVMEInterruptWaitThread
// for chosen VME levels on one link.
#ifndef DIGITIZER_INTERRUPTWAITS_H
#define DIGITIZER_INTERRUPTWAITS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include "tclencap/tclthread.h"

class CInterruptWaitThread : public CTCLThreadEventSource
{
public:
  static constexpr uint32_t kLongestWaitMs = 100;
  static constexpr size_t kQueueBound = 64;

  CInterruptWaitThread(CTCLEvent& event, Tcl_ThreadId target);

  bool stopRequested() override { return m_fStop; }
  // Set by the owner; the thread ends after its current wait.
  void requestStop();

protected:
  typedef std::chrono::steady_clock Clock;

  // After a failed wait that came back before its time-out had passed (a
  // closed board fails at once), sleeps out the rest of that time, at least
  // a few milliseconds, so a failing wait is never called in a tight loop.
  // A stop request ends the pause.
  void pauseAfterFailure(Clock::time_point started, uint32_t timeoutMs);

private:
  std::atomic<bool> m_fStop{false};
  std::mutex m_PauseMutex;
  std::condition_variable m_PauseEnd;
};

class CDigitizerInterruptWaitThread : public CInterruptWaitThread
{
public:
  CDigitizerInterruptWaitThread(CTCLEvent& event, Tcl_ThreadId target, int32_t handle);
  // VELK_DGTZ_IRQWait on the board; true when it returned 0.
  bool waitForEvent() override;

private:
  int32_t m_Handle;
};

class CVMEInterruptWaitThread : public CInterruptWaitThread
{
public:
  // Each library wait lasts at most timeoutMs, capped at kLongestWaitMs; a
  // negative timeoutMs counts as kLongestWaitMs.
  CVMEInterruptWaitThread(CTCLEvent& event, Tcl_ThreadId target, int32_t type, int32_t link,
                          int32_t node, uint8_t irqMask, int32_t timeoutMs);
  // VELK_DGTZ_VMEIRQWait on the link for the levels of the mask; true when
  // it returned 0.
  bool waitForEvent() override;

private:
  int32_t m_Type;
  int32_t m_Link;
  int32_t m_Node;
  uint8_t m_IrqMask;
  uint32_t m_Timeout;
  int32_t m_VmeHandle;
};

#endif

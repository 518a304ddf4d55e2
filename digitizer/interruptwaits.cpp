// Wait threads of board and VME interrupt registrations.
#include "digitizer/interruptwaits.h"

#include <algorithm>
#include "VELKDigitizer.h"

namespace {

// Floor for pauseAfterFailure: with a time-out of 0, a wait that fails at once is still retried
// only about every 10 ms.
const std::chrono::milliseconds kShortestFailedWait(10);

// Clips a script's time-out to one library wait: 250 gives 100, 20 stays 20, 0 stays 0 and -1
// gives 100.
uint32_t waitSlice(int32_t timeoutMs)
{
  if (timeoutMs < 0) {
    return CInterruptWaitThread::kLongestWaitMs;
  }
  return std::min(static_cast<uint32_t>(timeoutMs), CInterruptWaitThread::kLongestWaitMs);
}

}

CInterruptWaitThread::CInterruptWaitThread(CTCLEvent& event, Tcl_ThreadId target)
  : CTCLThreadEventSource(event, target, TCL_QUEUE_TAIL, kQueueBound)
{
}

void CInterruptWaitThread::requestStop()
{
  {
    // The flag is atomic, yet it is set under the pause's mutex: otherwise the store and the
    // notify could both fall between the pause's test of the flag and its sleep, and the pause
    // would run its full length.
    std::lock_guard<std::mutex> guard(m_PauseMutex);
    m_fStop = true;
  }
  m_PauseEnd.notify_all();
}

void CInterruptWaitThread::pauseAfterFailure(Clock::time_point started, uint32_t timeoutMs)
{
  // Counted from the start of the wait, not from its failure: a 100 ms wait that fails after 30 ms
  // pauses for 70, and one that used its whole time-out hardly pauses.
  const Clock::time_point until =
    started + std::max<Clock::duration>(std::chrono::milliseconds(timeoutMs), kShortestFailedWait);
  std::unique_lock<std::mutex> lock(m_PauseMutex);
  m_PauseEnd.wait_until(lock, until, [this] { return m_fStop.load(); });
}

CDigitizerInterruptWaitThread::CDigitizerInterruptWaitThread(CTCLEvent& event, Tcl_ThreadId target,
                                                             int32_t handle)
  : CInterruptWaitThread(event, target), m_Handle(handle)
{
}

bool CDigitizerInterruptWaitThread::waitForEvent()
{
  const Clock::time_point started = Clock::now();
  if (VELK_DGTZ_IRQWait(m_Handle, kLongestWaitMs) == 0) {
    return true;
  }
  pauseAfterFailure(started, kLongestWaitMs);
  return false;
}

CVMEInterruptWaitThread::CVMEInterruptWaitThread(CTCLEvent& event, Tcl_ThreadId target, int32_t type,
                                                 int32_t link, int32_t node, uint8_t irqMask,
                                                 int32_t timeoutMs)
  : CInterruptWaitThread(event, target), m_Type(type), m_Link(link), m_Node(node), m_IrqMask(irqMask),
    m_Timeout(waitSlice(timeoutMs)), m_VmeHandle(-1)
{
}

bool CVMEInterruptWaitThread::waitForEvent()
{
  const Clock::time_point started = Clock::now();
  if (VELK_DGTZ_VMEIRQWait(m_Type, m_Link, m_Node, m_IrqMask, m_Timeout, &m_VmeHandle) == 0) {
    return true;
  }
  // Passes the clipped slice that the library wait was given, so the pause never exceeds 100 ms.
  pauseAfterFailure(started, m_Timeout);
  return false;
}

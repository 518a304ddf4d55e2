// CTCLThread and CTCLThreadEventSource: thread start, join and exit through
// Tcl, and the wait-and-queue loop.
#include "tclencap/tclthread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include "tclencap/tclevent.h"

CTCLThread::~CTCLThread() noexcept(false)
{
  if (!m_fRunning) {
    return;
  }
  if (Tcl_GetCurrentThread() == m_Id) {
    Exit(0);
  }
  const std::logic_error refusal("Attempting to destroy a running thread");
  std::fprintf(stderr, "%s\n", refusal.what());
  std::abort();
}

void CTCLThread::Start()
{
  m_fRunning = true;
  if (Tcl_CreateThread(&m_Id, threadProcedure, this, TCL_THREAD_STACK_DEFAULT, TCL_THREAD_JOINABLE) !=
      TCL_OK) {
    m_fRunning = false;
    throw std::runtime_error("Failed to start thread");
  }
  m_fJoinable = true;
}

// Tcl's join of a thread already joined is undefined on some platforms (it
// may block for ever), so the object answers that itself; the exchange lets
// exactly one caller through.
int CTCLThread::Join()
{
  const std::logic_error refusal("Double join or attempt to join a non-joinable thread");
  if (!m_fJoinable.exchange(false)) {
    throw refusal;
  }
  int code = 0;
  if (Tcl_JoinThread(m_Id, &code) != TCL_OK) {
    throw refusal;
  }
  return code;
}

void CTCLThread::Exit(int code)
{
  if (!m_fRunning) {
    throw std::logic_error("Attempting to Exit non running thread");
  }
  m_fRunning = false;
  Tcl_FinalizeThread();
  Tcl_ExitThread(code);
}

Tcl_ThreadCreateType CTCLThread::threadProcedure(ClientData pData)
{
  CTCLThread* pThread = static_cast<CTCLThread*>(pData);
  pThread->Exit(pThread->run());
  TCL_THREAD_CREATE_RETURN;
}

CTCLThreadEventSource::CTCLThreadEventSource(CTCLEvent& event, Tcl_ThreadId target,
                                             Tcl_QueuePosition position, size_t queueBound)
  : m_pEvent(&event), m_Target(target), m_Position(position), m_QueueBound(std::max<size_t>(queueBound, 1))
{
}

int CTCLThreadEventSource::run()
{
  while (!stopRequested()) {
    if (m_pEvent->awaitFewerQueued(m_QueueBound, kLongestHold) && !stopRequested() && waitForEvent()) {
      m_pEvent->queue(m_Target, m_Position);
    }
  }
  return 0;
}

bool CTCLThreadEventSource::stopRequested()
{
  return false;
}

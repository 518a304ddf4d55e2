// CTCLThread and CTCLThreadEventSource: thread start, join and exit through
// Tcl, and the wait-and-queue loop.
#include "tclthread.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include "tclevent.h"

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
}

int CTCLThread::Join()
{
  int code = 0;
  if (Tcl_JoinThread(m_Id, &code) != TCL_OK) {
    throw std::logic_error("Double join or attempt to join a non-joinable thread");
  }
  return code;
}

void CTCLThread::Exit(int code)
{
  if (!m_fRunning) {
    throw std::logic_error("Attempting to Exit non running thread");
  }
  m_fRunning = false;
  m_pOwned.reset();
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
                                             Tcl_QueuePosition position)
  : m_pEvent(&event), m_Target(target), m_Position(position)
{
}

int CTCLThreadEventSource::run()
{
  while (!stopRequested()) {
    if (waitForEvent()) {
      m_pEvent->queue(m_Target, m_Position);
    }
  }
  return 0;
}

bool CTCLThreadEventSource::stopRequested()
{
  return false;
}

// CTCLEvent and CTCLScriptEvent: queued Tcl event records that point back to
// an event object, and the script evaluation they lead to.
#include "tclencap/tclevent.h"

#include <utility>
#include "tclencap/exception.h"
#include "tclencap/tclinterpreter.h"

namespace {

// The queued record: Tcl's header, then the event.
struct EventRecord
{
  Tcl_Event header;
  CTCLEvent* pEvent;
};

// Each thread's pass count: how many times its event loop has looked for
// new events (timers due, channels ready) since the first record ran there,
// and whether a record waits for the next pass.
struct LoopPasses
{
  unsigned long count;
  bool fSourceMade;
  bool fRecordHeldBack;
};

Tcl_ThreadDataKey loopPassesKey;

LoopPasses& loopPasses()
{
  return *static_cast<LoopPasses*>(Tcl_GetThreadData(&loopPassesKey, sizeof(LoopPasses)));
}

// A record held back must not let the loop sleep.
void setUpPass(ClientData, int)
{
  if (loopPasses().fRecordHeldBack) {
    Tcl_Time now = {0, 0};
    Tcl_SetMaxBlockTime(&now);
  }
}

void countPass(ClientData, int)
{
  LoopPasses& passes = loopPasses();
  ++passes.count;
  passes.fRecordHeldBack = false;
}

void removePassCounter(ClientData)
{
  Tcl_DeleteEventSource(setUpPass, countPass, nullptr);
}

// Counts the calling thread's passes from now on.
void countPassesHere()
{
  LoopPasses& passes = loopPasses();
  if (!passes.fSourceMade) {
    passes.fSourceMade = true;
    Tcl_CreateEventSource(setUpPass, countPass, nullptr);
    Tcl_CreateThreadExitHandler(removePassCounter, nullptr);
  }
}

}

CTCLEvent::~CTCLEvent()
{
  withdraw();
}

void CTCLEvent::queue(Tcl_ThreadId target, Tcl_QueuePosition position)
{
  EventRecord* pRecord = reinterpret_cast<EventRecord*>(Tcl_Alloc(sizeof(EventRecord)));
  pRecord->header.proc = eventProcedure;
  pRecord->header.nextPtr = nullptr;
  pRecord->pEvent = this;
  countQueued();
  Tcl_ThreadQueueEvent(target, &pRecord->header, position);
  Tcl_ThreadAlert(target);
}

void CTCLEvent::withdraw()
{
  Tcl_DeleteEvents(isRecordOf, this);
}

bool CTCLEvent::awaitFewerQueued(size_t limit, std::chrono::milliseconds longest)
{
  std::unique_lock<std::mutex> lock(m_CountMutex);
  return m_CountDropped.wait_for(lock, longest, [&] { return m_Queued < limit; });
}

void CTCLEvent::countQueued()
{
  std::lock_guard<std::mutex> guard(m_CountMutex);
  ++m_Queued;
}

void CTCLEvent::countGone()
{
  {
    std::lock_guard<std::mutex> guard(m_CountMutex);
    --m_Queued;
  }
  m_CountDropped.notify_all();
}

// An event acts at most once per pass of its thread's event loop: a record
// queued again and again from another thread would otherwise keep the queue
// from emptying, and the loop looks for due timers and ready channels only
// once it is empty, so they would never run. A record held back stays queued
// for the next pass.
//
// The record stops counting before its action runs, since the action may
// destroy the event; an action that declines (returns 0) leaves the event
// alive and its record queued, so it counts again.
int CTCLEvent::eventProcedure(Tcl_Event* pEvent, int flags)
{
  EventRecord* pRecord = reinterpret_cast<EventRecord*>(pEvent);
  CTCLEvent* pTarget = pRecord->pEvent;
  countPassesHere();
  LoopPasses& passes = loopPasses();
  if (pTarget->m_fActed && pTarget->m_LastPass == passes.count) {
    passes.fRecordHeldBack = true;
    return 0;
  }
  pTarget->m_fActed = true;
  pTarget->m_LastPass = passes.count;
  pTarget->countGone();
  int consumed = (*pTarget)(flags);
  if (!consumed) {
    pTarget->countQueued();
  }
  return consumed;
}

// While Tcl runs a record it clears the record's procedure, so the record
// being serviced never matches. A matching record is deleted, so it stops
// counting.
int CTCLEvent::isRecordOf(Tcl_Event* pEvent, ClientData pData)
{
  CTCLEvent* pTarget = static_cast<CTCLEvent*>(pData);
  if (pEvent->proc != eventProcedure || reinterpret_cast<EventRecord*>(pEvent)->pEvent != pTarget) {
    return 0;
  }
  pTarget->countGone();
  return 1;
}

CTCLScriptEvent::CTCLScriptEvent(CTCLInterpreter& interp, std::string script)
  : m_Thread(Tcl_GetCurrentThread()), m_pInterpreter(&interp), m_Script(std::move(script))
{
}

// Works on copies of the members: the script may disarm or replace the
// registration that owns this event, which destroys it while it runs.
int CTCLScriptEvent::operator()(int)
{
  CTCLInterpreter& interp = *m_pInterpreter;
  std::string command = m_Script;
  Tcl_Interp* pInterp = interp.getInterpreter();
  if (!Tcl_InterpDeleted(pInterp)) {
    Tcl_Preserve(pInterp);
    try {
      interp.Eval(command);
    }
    catch (const CException& failure) {
      interp.setResult(failure.ReasonText());
      Tcl_BackgroundError(pInterp);
    }
    Tcl_Release(pInterp);
  }
  return 1;
}

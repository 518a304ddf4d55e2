// Events that a thread's Tcl event queue can run. CTCLEvent::queue hands an
// event to any thread's queue (the one call safe from a foreign thread); the
// event acts when that thread services its events. CTCLScriptEvent evaluates
// a script in an interpreter there, reporting failures as background errors.
// An event counts its records that are queued and not yet run or withdrawn,
// so that a thread that queues it can hold back while too many wait.
#ifndef TCLENCAP_TCLEVENT_H
#define TCLENCAP_TCLEVENT_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <tcl.h>

class CTCLInterpreter;

class CTCLEvent
{
public:
  CTCLEvent() = default;
  // Withdraws the records still queued to the destroying thread, so none of
  // them can reach the destroyed object: destroy an event on the thread it
  // was queued to.
  virtual ~CTCLEvent();
  CTCLEvent(const CTCLEvent&) = delete;
  CTCLEvent& operator=(const CTCLEvent&) = delete;

  // The action, run on the target thread with Tcl's event flags. Returns 1
  // when the event is consumed; an action that returns 0 (run me again
  // later) must leave its event alive.
  virtual int operator()(int flags) = 0;

  // Queues one record that points back to this event to the target
  // thread's queue and wakes that thread. Safe from any thread.
  void queue(Tcl_ThreadId target, Tcl_QueuePosition position);
  // Removes this event's records from the calling thread's queue; a record
  // whose action is running is left to finish.
  void withdraw();

  // Blocks until fewer than `limit` records are queued (true) or `longest`
  // passes (false); a record counts as queued until its action starts or it
  // is withdrawn. Safe from any thread.
  bool awaitFewerQueued(size_t limit, std::chrono::milliseconds longest);

private:
  static int eventProcedure(Tcl_Event* pEvent, int flags);
  static int isRecordOf(Tcl_Event* pEvent, ClientData pData);
  void countQueued();
  void countGone();

  // The pass of the target thread's event loop in which the event last
  // acted, touched only on that thread.
  bool m_fActed = false;
  unsigned long m_LastPass = 0;
  std::mutex m_CountMutex;
  std::condition_variable m_CountDropped;
  size_t m_Queued = 0;
};

class CTCLScriptEvent : public CTCLEvent
{
public:
  CTCLScriptEvent(CTCLInterpreter& interp, std::string script);

  // Evaluates the script at global level; a failure goes to the
  // interpreter's background-error handler. Always consumes the event.
  int operator()(int flags) override;

  const std::string& getScript() const { return m_Script; }
  Tcl_ThreadId getThread() const { return m_Thread; }

private:
  Tcl_ThreadId m_Thread;
  CTCLInterpreter* m_pInterpreter;
  std::string m_Script;
};

#endif

// Threads of our own, created and joined through Tcl. CTCLThread wraps a
// joinable Tcl thread whose body is run(); CTCLThreadEventSource is a thread
// that waits for something in a loop and queues an event to a target thread
// each time it happens, holding back while a bounded number of its events
// wait there. Misuse raises the standard logic and run-time errors.
//
// The object must outlive its thread: whoever starts it joins it (once)
// before destroying it. Start and Join are meant for one controlling thread
// at a time; a second Join, even from another thread, is refused.
#ifndef TCLENCAP_TCLTHREAD_H
#define TCLENCAP_TCLTHREAD_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <tcl.h>

class CTCLEvent;

class CTCLThread
{
public:
  CTCLThread() = default;
  // A running thread may only be destroyed by itself: it then exits with 0
  // (ending a thread unwinds its stack, hence noexcept(false)). Destroying it
  // from another thread would free memory the thread still runs on: the
  // refusal is written to standard error and the process aborts.
  virtual ~CTCLThread() noexcept(false);
  CTCLThread(const CTCLThread&) = delete;
  CTCLThread& operator=(const CTCLThread&) = delete;

  // The thread body; its result is the thread's exit code.
  virtual int run() = 0;

  // Creates the thread; std::runtime_error "Failed to start thread" when
  // Tcl cannot, with the running flag clear again.
  void Start();
  // Waits for the thread to end and returns its exit code; std::logic_error
  // when it was already joined (by any thread) or never started.
  int Join();
  // Ends the calling thread, which must be this one; std::logic_error when
  // the thread is not running. Does not return otherwise.
  void Exit(int code);

  bool isRunning() const { return m_fRunning; }
  Tcl_ThreadId getId() const { return m_Id; }

private:
  static Tcl_ThreadCreateType threadProcedure(ClientData pData);

  Tcl_ThreadId m_Id = nullptr;
  std::atomic<bool> m_fRunning{false};
  // Started and not yet claimed by a Join.
  std::atomic<bool> m_fJoinable{false};
};

class CTCLThreadEventSource : public CTCLThread
{
public:
  // The longest the loop holds back in one go before it checks for a stop.
  static constexpr std::chrono::milliseconds kLongestHold{100};

  // The event is not owned; it must outlive the thread. At most queueBound
  // (at least 1) of its records wait in the target's queue at any time.
  CTCLThreadEventSource(CTCLEvent& event, Tcl_ThreadId target, Tcl_QueuePosition position,
                        size_t queueBound);

  // Until stopRequested: while queueBound records of the event are queued,
  // holds back without waiting; otherwise each wait that reports its event
  // queues the event once to the target. Returns 0.
  int run() override;
  // Checked before every wait and after every hold of kLongestHold.
  virtual bool stopRequested();
  // Blocks until the awaited thing happens (true) or a time-out passes; a
  // stop is seen only between waits, so a wait should be short.
  virtual bool waitForEvent() = 0;

private:
  CTCLEvent* m_pEvent;
  Tcl_ThreadId m_Target;
  Tcl_QueuePosition m_Position;
  size_t m_QueueBound;
};

#endif

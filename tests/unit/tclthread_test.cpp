// Threads and cross-thread events: start, join, exit and destruction errors,
// the wait-and-queue loop, script events run in queue order, background
// errors, and the withdrawal of queued events.
// CTest labels: threads
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include "tests/unit/stubpatch.h"
#include "tests/unit/tclfixture.h"
#include "tclencap/tclevent.h"
#include "tclencap/tclthread.h"

namespace {

// A thread whose body the test supplies.
class BodyThread : public CTCLThread
{
public:
  explicit BodyThread(std::function<int()> body) : m_Body(std::move(body)) {}
  ~BodyThread() override = default;
  // The returned value is the exit code that Join() gives back.
  int run() override { return m_Body(); }

private:
  std::function<int()> m_Body;
};

// A source whose waits all report the event; it stops by itself after a
// number of waits, or before the first one.
class CountingSource : public CTCLThreadEventSource
{
public:
  // Tcl_GetCurrentThread() is evaluated here, in the thread that creates the source, so the events
  // go to the test's thread and not to the source's own. The bound of 1000 is far above the waits
  // used, so it does not hold this source back.
  CountingSource(CTCLEvent& event, int waits)
    : CTCLThreadEventSource(event, Tcl_GetCurrentThread(), TCL_QUEUE_TAIL, 1000), m_Limit(waits)
  {
  }
  ~CountingSource() override = default;
  // Asked before each wait: with a limit of 3 it refuses after the third, and with 0 before the
  // first.
  bool stopRequested() override { return m_Waits >= m_Limit; }
  bool waitForEvent() override
  {
    ++m_Waits;
    return true;
  }

  // Atomic because the source's thread counts while the test's thread may read.
  std::atomic<int> m_Waits{0};

private:
  const int m_Limit;
};

// How many of the event's records are queued, as awaitFewerQueued sees it.
size_t queuedCount(CTCLEvent& event)
{
  size_t count = 0;
  // A wait of zero makes each call a mere question. With three records queued, "fewer than 1, 2,
  // 3" all fail and "fewer than 4" holds, so the count ends at 3.
  while (!event.awaitFewerQueued(count + 1, std::chrono::milliseconds(0))) {
    ++count;
  }
  return count;
}

// A thread body: returns the code once released.
int holdUntil(const std::atomic<bool>& release, int code)
{
  // The flag belongs to the caller and is read by reference, so the thread has to be joined before
  // the flag goes out of scope.
  while (!release) {
    Tcl_Sleep(1);
  }
  return code;
}

std::string thrownWhat(const std::function<void()>& action)
{
  try {
    action();
  }
  catch (const std::exception& failure) {
    return failure.what();
  }
  return "(nothing thrown)";
}

}

class ThreadTest : public TclFixture
{
protected:
  // Services this thread's events until done() holds or 10 s pass.
  bool serviceUntil(const std::function<bool()>& done)
  {
    // A steady clock, so a change of the system time cannot shorten or stretch the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      // Zero means that nothing was ready; the short sleep lets other threads work before done()
      // is asked again.
      if (!Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
        Tcl_Sleep(1);
      }
    }
    return true;
  }

  // Runs every event already queued to this thread.
  void serviceQueued()
  {
    // Stops at the first moment with nothing ready and does not wait for later arrivals. A source
    // must be joined first if all its events are to be seen.
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
  }

  // eval() returns the error text when the variable does not exist, so tests set their variables
  // before reading them.
  std::string var(const char* name) { return eval((std::string("set ::") + name).c_str()); }
};

TEST_F(ThreadTest, StartRunsTheBodyAndJoinGivesItsExitCode)
{
  std::atomic<bool> ran{false};
  BodyThread thread([&] {
    ran = true;
    return 42;
  });
  EXPECT_FALSE(thread.isRunning());
  thread.Start();
  // Join() waits for the body to end, so ran needs no further waiting.
  EXPECT_EQ(42, thread.Join());
  EXPECT_TRUE(ran);
  EXPECT_FALSE(thread.isRunning());
}

TEST_F(ThreadTest, MisuseRaisesTheStandardErrors)
{
  BodyThread thread([] { return 0; });
  EXPECT_EQ("Attempting to Exit non running thread", thrownWhat([&] { thread.Exit(1); }));
  thread.Start();
  thread.Join();
  EXPECT_EQ("Double join or attempt to join a non-joinable thread", thrownWhat([&] { thread.Join(); }));
  // The refused join changes nothing, so another one fails alike; this one checks the type, as the
  // line above checked the text.
  EXPECT_THROW(thread.Join(), std::logic_error);
  EXPECT_EQ("Attempting to Exit non running thread", thrownWhat([&] { thread.Exit(1); }));
}

TEST_F(ThreadTest, AThreadThatCannotBeCreatedIsLeftNotRunning)
{
  BodyThread thread([] { return 0; });
  {
    // Start() is expected to fail while this object lives; the block limits that to the two
    // attempts.
    FailingThreadCreation failing;
    EXPECT_EQ("Failed to start thread", thrownWhat([&] { thread.Start(); }));
    // A second attempt fails in the same way, so the first did not leave the object looking
    // started.
    EXPECT_THROW(thread.Start(), std::runtime_error);
  }
  EXPECT_FALSE(thread.isRunning());
}

TEST_F(ThreadTest, ThreadsNeverStartedOrJoinedAreDestroyedQuietly)
{
  std::unique_ptr<BodyThread> never = std::make_unique<BodyThread>([] { return 0; });
  EXPECT_FALSE(never->isRunning());
  EXPECT_NO_THROW(never.reset());
  std::unique_ptr<BodyThread> joined = std::make_unique<BodyThread>([] { return 5; });
  joined->Start();
  EXPECT_EQ(joined->Join(), 5);
  EXPECT_FALSE(joined->isRunning());
  EXPECT_NO_THROW(joined.reset());
}

TEST_F(ThreadTest, ARunningThreadDestroyedByItselfExitsWithZero)
{
  BodyThread* pSelf = nullptr;
  std::atomic<bool> ready{false};
  pSelf = new BodyThread([&]() -> int {
    // Holds the body back until the test has read the id. Without this the object could be deleted
    // while getId() is still using it.
    while (!ready) {
    }
    // The destructor ends the thread that runs it, so the return below is never reached and the
    // exit code is 0, not 7.
    delete pSelf;
    return 7;
  });
  pSelf->Start();
  Tcl_ThreadId id = pSelf->getId();
  ready = true;
  int code = -1;
  // The object is gone, so the thread is joined through Tcl with the id saved earlier.
  ASSERT_EQ(TCL_OK, Tcl_JoinThread(id, &code));
  EXPECT_EQ(0, code);
}

// Its body holds no state of the derived object, so the derived destructor
// takes nothing from under it; the test deletes it only once the body runs,
// so the body's call is not raced by the destructor's change of type.
class SleepingThread : public CTCLThread
{
public:
  int run() override
  {
    // A static flag, so the body touches no member of an object that is about to be destroyed.
    s_Started = true;
    // Far longer than the test needs, so the thread is still running when it is destroyed.
    Tcl_Sleep(10000);
    return 0;
  }
  static std::atomic<bool> s_Started;
};
std::atomic<bool> SleepingThread::s_Started{false};

TEST_F(ThreadTest, DestroyingARunningThreadFromAnotherThreadIsRefused)
{
  // This style starts the test program afresh for the dying process, which matters where threads
  // are in use; a plain fork would copy only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
    {
      SleepingThread* pThread = new SleepingThread;
      pThread->Start();
      while (!SleepingThread::s_Started) {
        Tcl_Sleep(1);
      }
      delete pThread;
    },
    "Attempting to destroy a running thread");
}

TEST_F(ThreadTest, AJoinedThreadIsNotJoinedAgainEvenWhenItsIdIsTakenByAnother)
{
  BodyThread first([] { return 1; });
  first.Start();
  EXPECT_EQ(1, first.Join());
  std::atomic<bool> release{false};
  // The second thread may be given the id that the first one had. It is kept running, so a join
  // that went by the id alone would wait for it and never come back, as release is set only
  // afterwards.
  BodyThread second([&] { return holdUntil(release, 2); });
  second.Start();
  EXPECT_EQ("Double join or attempt to join a non-joinable thread", thrownWhat([&] { first.Join(); }));
  release = true;
  EXPECT_EQ(2, second.Join());
}

TEST_F(ThreadTest, OfTwoThreadsJoiningOneOnlyOneSucceeds)
{
  std::atomic<bool> release{false};
  // Held open so that both joiners can call Join() while the target still runs. The pause of 50 ms
  // below gives them time; a late joiner would be refused as well, so the counts stay one and one.
  BodyThread target([&] { return holdUntil(release, 5); });
  target.Start();
  std::atomic<int> joined{0};
  std::atomic<int> refused{0};
  auto joiner = [&] {
    try {
      EXPECT_EQ(5, target.Join());
      ++joined;
    }
    catch (const std::logic_error&) {
      ++refused;
    }
    return 0;
  };
  BodyThread one(joiner);
  BodyThread other(joiner);
  one.Start();
  other.Start();
  Tcl_Sleep(50);
  release = true;
  one.Join();
  other.Join();
  EXPECT_EQ(1, joined);
  EXPECT_EQ(1, refused);
}

TEST_F(ThreadTest, ASourceQueuesItsEventOncePerWaitThenStops)
{
  eval("set ::runs {}");
  CTCLScriptEvent event(interp(), "lappend ::runs x");
  CountingSource source(event, 3);
  source.Start();
  EXPECT_EQ(0, source.Join());
  // The source has ended and its three events are queued, but scripts run only when this thread
  // services them.
  EXPECT_EQ("", var("runs")) << "nothing runs before the events are serviced";
  serviceQueued();
  EXPECT_EQ("x x x", var("runs"));
  EXPECT_EQ(3, source.m_Waits);
}

TEST_F(ThreadTest, ASourceStoppedBeforeItsFirstWaitNeverWaitsNorQueues)
{
  eval("set ::runs {}");
  CTCLScriptEvent event(interp(), "lappend ::runs x");
  CountingSource source(event, 0);
  source.Start();
  source.Join();
  serviceQueued();
  // The stop is asked for before the first wait, so a limit of 0 means neither a wait nor an
  // event.
  EXPECT_EQ(0, source.m_Waits);
  EXPECT_EQ("", var("runs"));
}

// A source whose every wait reports its event at once, until stopped.
class FloodingSource : public CTCLThreadEventSource
{
public:
  FloodingSource(CTCLEvent& event, size_t bound)
    : CTCLThreadEventSource(event, Tcl_GetCurrentThread(), TCL_QUEUE_TAIL, bound)
  {
  }
  ~FloodingSource() override = default;
  bool stopRequested() override { return m_fStop; }
  bool waitForEvent() override
  {
    ++m_Waits;
    return true;
  }

  std::atomic<bool> m_fStop{false};
  std::atomic<int> m_Waits{0};
};

TEST_F(ThreadTest, ASourceHoldsBackWhileItsBoundOfEventsIsQueued)
{
  eval("set ::runs 0");
  CTCLScriptEvent event(interp(), "incr ::runs");
  FloodingSource source(event, 4);
  source.Start();
  // Time enough for an unbounded source to go far past four; this one has to stand still at its
  // bound.
  Tcl_Sleep(200);
  EXPECT_EQ(4, source.m_Waits) << "no wait while four events are queued";
  EXPECT_EQ(4u, queuedCount(event));
  // One run leaves three records, so the source waits once more, queues the fourth again and stops
  // at five waits.
  ASSERT_TRUE(Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT));
  for (int slept = 0; slept < 1000 && source.m_Waits < 5; ++slept) {
    Tcl_Sleep(1);
  }
  // The loop above ends as soon as the fifth wait is seen; this pause would let a wrong sixth one
  // show.
  Tcl_Sleep(50);
  EXPECT_EQ(5, source.m_Waits) << "one run lets exactly one more wait";
  const auto started = std::chrono::steady_clock::now();
  // Four events are still queued and nobody services them, so the source must notice the stop
  // while it is held back.
  source.m_fStop = true;
  source.Join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1))
    << "a held-back source sees its stop";
  // Four runs here and the one before make 5.
  serviceQueued();
  EXPECT_EQ("5", var("runs"));
  EXPECT_EQ(0u, queuedCount(event));
}

TEST_F(ThreadTest, AnEventCountsItsRecordsUntilTheyRunOrAreWithdrawn)
{
  eval("set ::runs {}");
  CTCLScriptEvent event(interp(), "lappend ::runs x");
  const Tcl_ThreadId self = Tcl_GetCurrentThread();
  for (int i = 0; i < 3; ++i) {
    event.queue(self, TCL_QUEUE_TAIL);
  }
  EXPECT_EQ(3u, queuedCount(event));
  // Three queued is not fewer than three, so the call gives up after its 10 ms. After one event
  // has run, two remain and the same question succeeds.
  EXPECT_FALSE(event.awaitFewerQueued(3, std::chrono::milliseconds(10)));
  ASSERT_TRUE(Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT));
  EXPECT_EQ(2u, queuedCount(event));
  EXPECT_TRUE(event.awaitFewerQueued(3, std::chrono::milliseconds(10)));
  // Drops the two records still queued, so servicing the queue afterwards adds no second x.
  event.withdraw();
  EXPECT_EQ(0u, queuedCount(event));
  serviceQueued();
  EXPECT_EQ("x", var("runs"));
}

TEST_F(ThreadTest, QueuedScriptEventsRunInQueueOrderAtGlobalLevel)
{
  // update services the queue from inside a procedure, yet the scripts must see level 0. The
  // second script names runs without "::", so it reaches the same variable only at global level.
  eval("set ::runs {}; proc deep {} { set local 1; update }");
  CTCLScriptEvent first(interp(), "lappend ::runs first [info level]");
  CTCLScriptEvent second(interp(), "lappend runs second");
  const Tcl_ThreadId self = Tcl_GetCurrentThread();
  first.queue(self, TCL_QUEUE_TAIL);
  second.queue(self, TCL_QUEUE_TAIL);
  first.queue(self, TCL_QUEUE_TAIL);
  // Queued at the head, so it overtakes the three already waiting: second, first, second, first.
  second.queue(self, TCL_QUEUE_HEAD);
  eval("deep");
  EXPECT_EQ("second first 0 second first 0", var("runs"));
}

TEST_F(ThreadTest, AFailingScriptReachesTheBackgroundErrorHandler)
{
  eval("set ::errors {}; set ::after {}\n"
       "proc handler {message options} { lappend ::errors $message [dict get $options -code] }\n"
       "interp bgerror {} handler");
  CTCLScriptEvent failing(interp(), "error {went wrong}");
  CTCLScriptEvent next(interp(), "set ::after ran");
  failing.queue(Tcl_GetCurrentThread(), TCL_QUEUE_TAIL);
  next.queue(Tcl_GetCurrentThread(), TCL_QUEUE_TAIL);
  // Tcl reports background errors from the event loop some time after the failure, so the test
  // services events until the handler has run. The code 1 in the options is that of an ordinary
  // error.
  ASSERT_TRUE(serviceUntil([&] { return var("errors") != ""; }));
  EXPECT_EQ("{went wrong} 1", var("errors"));
  EXPECT_EQ("ran", var("after"));
}

TEST_F(ThreadTest, DestroyingAnEventWithdrawsItsQueuedRecordsOnly)
{
  eval("set ::runs {}");
  auto doomed = std::make_unique<CTCLScriptEvent>(interp(), "lappend ::runs doomed");
  CTCLScriptEvent kept(interp(), "lappend ::runs kept");
  // The records of both events alternate in the queue, so a withdrawal has to pick its own from
  // between the others.
  for (int i = 0; i < 3; ++i) {
    doomed->queue(Tcl_GetCurrentThread(), TCL_QUEUE_TAIL);
    kept.queue(Tcl_GetCurrentThread(), TCL_QUEUE_TAIL);
  }
  doomed.reset();
  serviceQueued();
  EXPECT_EQ("kept kept kept", var("runs"));
}

TEST_F(ThreadTest, AScriptMayDestroyItsOwnEventWhileRunning)
{
  auto pEvent = std::make_unique<CTCLScriptEvent>(interp(), "drop; lappend ::runs after-drop");
  // The command gets the address of the test's pointer, and calling it destroys the event whose
  // script is running at that moment.
  Tcl_CreateObjCommand(
    raw(), "drop",
    [](ClientData pData, Tcl_Interp*, int, Tcl_Obj* const*) {
      static_cast<std::unique_ptr<CTCLScriptEvent>*>(pData)->reset();
      return TCL_OK;
    },
    &pEvent, nullptr);
  eval("set ::runs {}");
  pEvent->queue(Tcl_GetCurrentThread(), TCL_QUEUE_TAIL);
  // Destroying the event in the first run withdraws this second record, so "after-drop" appears
  // once. That it appears at all shows that the running script outlives its event.
  pEvent->queue(Tcl_GetCurrentThread(), TCL_QUEUE_TAIL);
  serviceQueued();
  EXPECT_EQ("after-drop", var("runs"));
  EXPECT_EQ(nullptr, pEvent);
}

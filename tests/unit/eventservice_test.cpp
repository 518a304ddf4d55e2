// EventService: the cheap pass at a readout's start and the shared clock of
// full looks.
#include <chrono>
#include "tests/unit/tclfixture.h"
#include "digitizer/eventservice.h"

class EventServiceTest : public TclFixture {};

TEST_F(EventServiceTest, QueuedPassRunsDueTimersAndIdleHandlersAndPutsBackTheMode)
{
  eval("set ::ran {}; after idle {lappend ::ran idle}; after 0 {lappend ::ran timer}; "
       "after 60000 {lappend ::ran late}");
  const int mode = Tcl_GetServiceMode();
  EventService service;
  service.serviceQueued();
  EXPECT_EQ(Tcl_GetServiceMode(), mode);
  EXPECT_EQ(eval("set ::ran"), "timer idle");
  eval("foreach id [after info] {after cancel $id}");
}

namespace {

// The time the service under test sees, moved by the test.
std::chrono::steady_clock::time_point testNow = std::chrono::steady_clock::now();

std::chrono::steady_clock::time_point testClock()
{
  return testNow;
}

}

TEST_F(EventServiceTest, FullLooksComeAtMostOnceAMillisecond)
{
  EventService service(testClock);
  eval("set ::ran {}; after 0 {lappend ::ran first}");
  service.serviceWhenDue();
  EXPECT_EQ(eval("set ::ran"), "first");
  eval("after 0 {lappend ::ran second}");
  testNow += std::chrono::microseconds(999);
  service.serviceWhenDue();
  EXPECT_EQ(eval("set ::ran"), "first") << "a look within the millisecond";
  testNow += std::chrono::microseconds(1);
  service.serviceWhenDue();
  EXPECT_EQ(eval("set ::ran"), "first second");
}

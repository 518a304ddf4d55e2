// EventService: the cheap pass at a readout's start and the shared clock of
// full looks.
#include <chrono>
#include <thread>
#include "tclfixture.h"
#include "eventservice.h"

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

TEST_F(EventServiceTest, FullLooksComeAtMostOnceAMillisecond)
{
  EventService service;
  eval("set ::ran {}; after 0 {lappend ::ran first}");
  // The look ends after this moment, so while less than a millisecond has
  // passed since it, the next call cannot be due.
  const auto beforeLook = std::chrono::steady_clock::now();
  service.serviceWhenDue();
  EXPECT_EQ(eval("set ::ran"), "first");
  eval("after 0 {lappend ::ran second}");
  service.serviceWhenDue();
  if (std::chrono::steady_clock::now() - beforeLook < std::chrono::milliseconds(1)) {
    EXPECT_EQ(eval("set ::ran"), "first");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  service.serviceWhenDue();
  EXPECT_EQ(eval("set ::ran"), "first second");
}

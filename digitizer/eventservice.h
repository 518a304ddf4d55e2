// EventService: how a readout lets the Tcl event loop run what is pending.
// Each look into Tcl's notifier that finds nothing costs a round trip to it
// (tens of microseconds on Tcl 8.6), more than decoding an event, so an
// interpreter's readouts share one clock and look at most once a
// millisecond between them, across calls. Timers that have come due,
// events other threads queued for this one and idle handlers need no such
// round trip: each readout runs those as it starts. Belongs to the
// interpreter's thread, like the interpreter.
#ifndef DIGITIZER_EVENTSERVICE_H
#define DIGITIZER_EVENTSERVICE_H

#include <chrono>

class EventService
{
public:
  typedef std::chrono::steady_clock::time_point (*Clock)();

  // clock: where the time comes from (a test gives its own).
  explicit EventService(Clock clock = std::chrono::steady_clock::now) : m_Clock(clock) {}

  // Runs the timers that have come due, the queued events and the idle
  // handlers, without asking the notifier about files and windows.
  void serviceQueued();

  // Runs everything pending, the notifier's files and windows too, when a
  // millisecond has passed since this clock's last look.
  void serviceWhenDue()
  {
    if (m_Clock() - m_Last >= kInterval) {
      serviceNow();
    }
  }

private:
  static constexpr std::chrono::milliseconds kInterval{1};

  void serviceNow();

  Clock m_Clock;
  std::chrono::steady_clock::time_point m_Last{};
};

#endif

// Acquisition on a simulated board: starting and stopping, software and
// free-running triggers, the events they produce (each captured with the
// settings and signal of its moment) waiting for a transfer, and the board
// clock. Everything here runs with the board's lock held; nothing runs
// in the background: the free-running trigger's events are produced when the
// board is next looked at, from the time that has passed.
#ifndef VELKSIM_ACQUISITION_H
#define VELKSIM_ACQUISITION_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>
#include "velksim/model/channels.h"
#include "velksim/model/velksimcontrol.h"

namespace velksim {

struct Board;

using BoardClock = std::chrono::steady_clock;

// Time tags count ticks of 8 ns from the start of the run.
constexpr std::chrono::nanoseconds kTimeTagTick{8};
// A board holds at most this many events; triggers beyond are lost.
constexpr size_t kEventMemory = 1024;

// One channel of a captured event.
struct CapturedChannel {
  uint32_t length;    // samples; 0 for a channel that takes no part
  double dcBaseline;  // the level of the DC offset, in counts
  double baseline;    // that level plus the channel's own offset
  double amplitude;   // the channel's pulse height
  double noise;       // the channel's noise deviation
  double pulseAt;     // its pulse's reference point, in samples after the trigger point
};

// One event as the board captured it.
struct Capture {
  uint32_t counter;     // events of the run before this one
  uint32_t timeTag;
  uint64_t noiseSeed;   // fixes the event's noise, jitter and start cell
  uint32_t startCell;   // xx316: the ring cell where group 0's record starts
  uint32_t postTrigger; // percent of the record after the trigger
  uint32_t groupMask;   // groups present, on boards with groups
  uint32_t fullScale;   // the largest sample value
  // Channels 0 up to the last the event carries: its last enabled channel,
  // or the last channel of its last enabled group.
  std::vector<CapturedChannel> channels;
  Signal signal;
};

struct Acquisition {
  bool running = false;
  BoardClock::time_point start{};
  uint32_t counter = 0;
  // The free-running trigger: the time its count starts from, and how many
  // of its triggers have been counted since.
  BoardClock::time_point rateOrigin{};
  uint64_t rateTriggers = 0;
  std::deque<Capture> pending;
  Signal signal;
  // Each channel's share of the signal, made whenever the signal changes.
  std::vector<ChannelTraits> traits;
  // The channel lists of transferred events, kept for the next captures so
  // that a board that produces and transfers events allocates none.
  std::vector<std::vector<CapturedChannel>> spareChannels;
  // Pulses sent to the trigger output since the run started.
  uint64_t triggerOuts = 0;
};

// The boards' clock: the process's steady clock plus every advance.
BoardClock::time_point boardNow();
void advanceBoardClock(BoardClock::duration step);
void resetBoardClock();

// What the board captures when triggered at the given time, with its
// settings and signal of now: by a pulse it answers with response, or (null)
// by a software trigger, which the pulse follows by the signal's delay.
// The capture's channel list is made in channels, which may be one a
// former capture held.
struct PulseResponse;
Capture captureAt(const Board& board, BoardClock::time_point at, const PulseResponse* response = nullptr,
                  std::vector<CapturedChannel> channels = {});
// Keeps the channel lists of events a transfer took for the next captures.
void recycleCaptures(Board& board, std::vector<Capture>& taken);

// The samples channel records with the board's settings of now (0 when it
// takes no part), and the level of its DC offset in counts.
uint32_t recordedLength(const Board& board, uint32_t channel);
double dcBaseline(const Board& board, uint32_t channel);

void startAcquisition(Board& board);
void stopAcquisition(Board& board);
// One software trigger: an event when the board runs and its software
// trigger mode acquires.
void softwareTrigger(Board& board);
// Drops every event that waits for a transfer.
void clearEvents(Board& board);
// Produces the events of the pulses that are due by now (free-running or
// self-triggered) and counts their trigger-output pulses.
void produceDueEvents(Board& board);
// Changes the board's signal; a new rate counts its triggers from now.
void changeSignal(Board& board, const Signal& signal);
// Checks a signal's values; throws std::invalid_argument for one the board
// cannot produce.
void checkSignal(const Signal& signal);

// Called, with the board's lock held, whenever a board has produced events: raises
// the board's interrupt when it is due and wakes every thread waiting on the
// board's event signal (the interrupt waits). Defined with the interrupts.
void notifyEventsProduced(Board& board);

}

#endif

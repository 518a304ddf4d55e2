// How a board answers a pulse on its inputs: whether its external trigger or
// its channels' self-triggers make an event of it, when (relative to the
// pulse's arrival), and whether it goes to the trigger output. Fixed by the
// board's settings and signal of the moment; evaluated on the noiseless
// signal, so every pulse of a batch is answered alike but for its jitter.
#ifndef VELKSIM_SELFTRIGGER_H
#define VELKSIM_SELFTRIGGER_H

#include <cstdint>
#include <vector>

namespace velksim {

struct Board;

// A channel whose signal crosses a threshold under a self-trigger that
// acquires, and where: in samples from its own pulse's reference point.
struct ChannelCrossing {
  uint32_t channel;
  double at;
};

struct PulseResponse {
  bool external = false;        // the external trigger acquires
  std::vector<ChannelCrossing> crossings;
  bool triggersOut = false;     // the pulse reaches the trigger output

  bool acquires() const { return external || !crossings.empty(); }
  // The trigger's time in samples from the pulse's arrival, given each
  // channel's jitter: the earliest of the external trigger (which comes the
  // signal's delay before the pulse) and the channels' crossings.
  double triggerTime(double delay, const std::vector<double>& jitter) const;
};

PulseResponse pulseResponse(const Board& board);

// True when some self-trigger of the board (a channel's, or a group's on a
// board with groups) is set to acquire: pulses may then make events.
bool selfTriggerArmed(const Board& board);

}

#endif

// Each channel's own share of a board's signal, as a detector's channels
// differ: a gain, a baseline offset and a noise factor fixed by the signal's
// seed and the channel number (the same channel of any board with the same
// seed gets the same ones), and a pulse time that jitters from event to
// event. Pure functions of the signal and the seeds.
#ifndef VELKSIM_CHANNELS_H
#define VELKSIM_CHANNELS_H

#include <cstdint>
#include <vector>
#include "velksim/model/velksimcontrol.h"

namespace velksim {

struct ChannelTraits {
  double amplitude;      // the channel's pulse height in counts
  double baselineOffset; // counts added to the DC offset's level
  double noise;          // standard deviation of its noise in counts
};
ChannelTraits channelTraits(const Signal& signal, uint32_t channel);
// The traits of channels 0 to channels-1, as a board keeps them from one
// signal change to the next.
std::vector<ChannelTraits> allChannelTraits(const Signal& signal, uint32_t channels);

// The pulse time of channels 0 to channels-1 in one event, in samples from
// the pulse's arrival: gaussian with the signal's jitter as deviation, drawn
// from the event's seed.
std::vector<double> pulseJitter(const Signal& signal, uint64_t eventSeed, uint32_t channels);

}

#endif

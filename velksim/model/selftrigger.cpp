// Self-triggering. Every channel that the event records is watched: under
// its own self-trigger mode and threshold and, on boards with groups, under
// its group's. A mode with bit 0 set ("acq", "both") makes an event of a
// crossing, bit 1 ("extout", "both") sends it to the trigger output. The
// channel's trigger edge is the polarity: rising when the signal goes from
// below the threshold to at or above it, falling the other way.
#include "velksim/model/selftrigger.h"
#include <algorithm>
#include <array>
#include <cmath>
#include "velksim/model/board.h"
#include "velksim/model/channels.h"
#include "velksim/model/settings.h"
#include "velksim/model/waveform.h"

namespace velksim {

namespace {

// The settings read here, found once by their keys.
const SettingSlot kChannelSelfTrigger("channelSelfTrigger");
const SettingSlot kChannelTriggerEdge("channelTriggerEdge");
const SettingSlot kChannelTriggerThreshold("channelTriggerThreshold");
const SettingSlot kExtTriggerMode("extTriggerMode");
const SettingSlot kGroupSelfTrigger("groupSelfTrigger");
const SettingSlot kGroupTriggerThreshold("groupTriggerThreshold");

constexpr uint32_t kAcquires = 1;
constexpr uint32_t kTriggersOut = 2;

// One self-trigger that watches a channel: its mode and threshold.
struct Watch {
  uint32_t mode;
  uint32_t threshold;
};

// The self-triggers that watch a channel: its own and, on a board with
// groups, its group's.
struct Watches {
  std::array<Watch, 2> watches;
  size_t count;

  const Watch* begin() const { return watches.data(); }
  const Watch* end() const { return watches.data() + count; }
  bool anySet() const { return std::any_of(begin(), end(), [](const Watch& watch) { return watch.mode != 0; }); }
};

Watches watchesOf(const Board& board, uint32_t channel)
{
  Watches watches{{Watch{storedSetting(board, kChannelSelfTrigger, channel),
                         storedSetting(board, kChannelTriggerThreshold, channel)}},
                  1};
  if (board.groupSize != 0) {
    const uint32_t group = channel / board.groupSize;
    watches.watches[watches.count++] = {storedSetting(board, kGroupSelfTrigger, group),
                                        storedSetting(board, kGroupTriggerThreshold, group)};
  }
  return watches;
}

// True when the mode of some self-trigger of the board (a channel's, or a
// group's on a board with groups) passes test.
template <typename Test> bool anySelfTrigger(const Board& board, Test test)
{
  const std::vector<uint32_t>& channelModes = storedValues(board, kChannelSelfTrigger);
  const std::vector<uint32_t>& groupModes = storedValues(board, kGroupSelfTrigger);
  return std::any_of(channelModes.begin(), channelModes.end(), test) ||
         std::any_of(groupModes.begin(), groupModes.end(), test);
}

// Where the channel's pulse crosses the threshold in the edge's direction,
// in samples from its reference point; NaN when it never does. The pulse
// leaves the baseline and comes back, so the threshold must lie between the
// baseline (excluded) and the peak (included); a rising edge is the leading
// edge of a positive pulse and the trailing edge of a negative one.
double crossingOf(const Signal& signal, double baseline, double amplitude, double threshold, bool rising)
{
  const double level = amplitude == 0 ? 0.0 : (threshold - baseline) / amplitude;
  if (!(level > 0 && level <= 1)) {
    return std::nan("");
  }
  return edgeCrossing(signal, level, (amplitude > 0) == rising);
}

bool hasMode(uint32_t mode, uint32_t bit)
{
  return (mode & bit) != 0;
}

}

double PulseResponse::triggerTime(double delay, const std::vector<double>& jitter) const
{
  double earliest = external ? -delay : INFINITY;
  for (const ChannelCrossing& crossing : crossings) {
    earliest = std::min(earliest, jitter.at(crossing.channel) + crossing.at);
  }
  return earliest;
}

PulseResponse pulseResponse(const Board& board)
{
  const Signal& signal = board.acquisition.signal;
  const uint32_t extMode = storedSetting(board, kExtTriggerMode);
  PulseResponse response;
  response.external = hasMode(extMode, kAcquires);
  response.triggersOut = hasMode(extMode, kTriggersOut);
  if (!anySelfTrigger(board, [](uint32_t mode) { return mode != 0; })) {
    return response;
  }
  for (uint32_t channel = 0; channel < board.channels; ++channel) {
    const Watches watches = watchesOf(board, channel);
    if (!watches.anySet() || recordedLength(board, channel) == 0) {
      continue;
    }
    const ChannelTraits& traits = board.acquisition.traits.at(channel);
    const double baseline = dcBaseline(board, channel) + traits.baselineOffset;
    const bool rising = storedSetting(board, kChannelTriggerEdge, channel) == 0;
    double earliest = INFINITY;
    for (const Watch& watch : watches) {
      if (watch.mode == 0) {
        continue;
      }
      const double at = crossingOf(signal, baseline, traits.amplitude, watch.threshold, rising);
      if (std::isnan(at)) {
        continue;
      }
      response.triggersOut = response.triggersOut || hasMode(watch.mode, kTriggersOut);
      if (hasMode(watch.mode, kAcquires)) {
        earliest = std::min(earliest, at);
      }
    }
    if (earliest != INFINITY) {
      response.crossings.push_back({channel, earliest});
    }
  }
  return response;
}

bool selfTriggerArmed(const Board& board)
{
  return anySelfTrigger(board, [](uint32_t mode) { return hasMode(mode, kAcquires); });
}

}

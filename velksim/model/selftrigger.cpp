// Self-triggering. Every channel that the event records is watched: under
// its own self-trigger mode and threshold and, on boards with groups, under
// its group's. A mode with bit 0 set ("acq", "both") makes an event of a
// crossing, bit 1 ("extout", "both") sends it to the trigger output. The
// channel's trigger edge is the polarity: rising when the signal goes from
// below the threshold to at or above it, falling the other way.
#include "velksim/model/selftrigger.h"
#include <algorithm>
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

std::vector<Watch> watchesOf(const Board& board, uint32_t channel)
{
  std::vector<Watch> watches = {
    {storedSetting(board, kChannelSelfTrigger, channel), storedSetting(board, kChannelTriggerThreshold, channel)}};
  if (board.groupSize != 0) {
    const uint32_t group = channel / board.groupSize;
    watches.push_back(
      {storedSetting(board, kGroupSelfTrigger, group), storedSetting(board, kGroupTriggerThreshold, group)});
  }
  return watches;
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
  for (uint32_t channel = 0; channel < board.channels; ++channel) {
    if (recordedLength(board, channel) == 0) {
      continue;
    }
    const ChannelTraits& traits = board.acquisition.traits.at(channel);
    const double baseline = dcBaseline(board, channel) + traits.baselineOffset;
    const bool rising = storedSetting(board, kChannelTriggerEdge, channel) == 0;
    double earliest = INFINITY;
    for (const Watch& watch : watchesOf(board, channel)) {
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
  const auto armed = [&](SettingSlot slot, uint32_t count) {
    for (uint32_t index = 0; index < count; ++index) {
      if (hasMode(storedSetting(board, slot, index), kAcquires)) {
        return true;
      }
    }
    return false;
  };
  return armed(kChannelSelfTrigger, board.channels) || armed(kGroupSelfTrigger, board.groups());
}

}

// Channels' own amplitudes, baselines, noise and timing jitter.
#include "velksim/model/channels.h"
#include <cmath>
#include "velksim/model/noise.h"

namespace velksim {

namespace {

// Streams of the random source kept apart from the noise and start cells.
constexpr uint64_t kTraitStream = 0xC4A77E15ull;
constexpr uint64_t kJitterStream = 0x7177E2ull;

// Amplitudes and baselines step through an additive sequence from a seeded
// start: quasi-random, so that any few channels (neighbours, or one per
// group) lie well apart, which independent draws would not promise. The
// step, the fractional part of the square root of 13, keeps the sets 0-3,
// 4-7, 0 2 4 6 and 0 8 16 24 at least 0.15 of the range apart from any start.
constexpr double kChannelStep = 0.6055512754639891;

double sequenceFactor(double start, uint32_t channel)
{
  const double position = start + channel * kChannelStep;
  return 2.0 * (position - std::floor(position)) - 1.0;
}

}

ChannelTraits channelTraits(const Signal& signal, uint32_t channel)
{
  Noise starts(signal.seed * 0xD1B54A32D192ED03ull ^ kTraitStream);
  const double gain = sequenceFactor(starts.unit(), channel);
  const double offset = sequenceFactor(starts.unit(), channel);
  const double noise = Noise(signal.seed * 0xD1B54A32D192ED03ull ^ (kTraitStream + 1 + channel)).uniform(-1.0, 1.0);
  return {signal.amplitude * (1.0 + signal.amplitudeSpread * gain), signal.baselineSpread * offset,
          signal.noise * (1.0 + signal.noiseSpread * noise)};
}

std::vector<ChannelTraits> allChannelTraits(const Signal& signal, uint32_t channels)
{
  std::vector<ChannelTraits> traits;
  traits.reserve(channels);
  for (uint32_t channel = 0; channel < channels; ++channel) {
    traits.push_back(channelTraits(signal, channel));
  }
  return traits;
}

std::vector<double> pulseJitter(const Signal& signal, uint64_t eventSeed, uint32_t channels)
{
  std::vector<double> times(channels, 0.0);
  if (signal.jitter > 0) {
    Noise draw(eventSeed ^ kJitterStream);
    for (double& time : times) {
      time = signal.jitter * draw.gaussian();
    }
  }
  return times;
}

}

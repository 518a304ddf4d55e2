// Corrections of a decoded "xx316" group, all in single precision:
//  1. offsets: the cell offset of the sample's storage cell (start cell plus
//     position, round the ring of 1024) and the offset of its position;
//  2. spikes: a dip of more than 30 seen at the same position on all eight
//     channels is repaired on every channel taking part (the trigger
//     channel too, when it has samples), from its neighbours;
//  3. resampling: the cells' uneven times, accumulated from the start cell,
//     are interpolated linearly onto the grid j * period.
#include "x316correction.h"

#include <algorithm>
#include <stdexcept>

namespace {

const float kSamplingPeriods[] = {0.2f};
const float kSpikeThreshold = 30.0f;
const long kCells = static_cast<long>(kX316Cells);

long countOf(const GroupRecord& group, std::size_t channel)
{
  return static_cast<long>(std::min<uint32_t>(group.sampleCount[channel], kX316Cells));
}

void subtract(float* x, const int16_t* cellOffset, const int8_t* sampleOffset, std::size_t count)
{
  for (std::size_t k = 0; k < count; ++k) {
    x[k] = x[k] - static_cast<float>(cellOffset[k]) - static_cast<float>(sampleOffset[k]);
  }
}

void subtractOffsets(const CorrectionTable& table, GroupRecord& group)
{
  const std::size_t startCell = group.startCell % kX316Cells;
  for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
    float* x = group.samples[ch];
    const int16_t* cellOffset = table.cellOffsets[ch];
    const int8_t* sampleOffset = table.sampleOffsets[ch];
    const std::size_t count = static_cast<std::size_t>(countOf(group, ch));
    // Positions before the ring wraps use cells from the start cell on, the
    // others cells from 0 on.
    const std::size_t beforeWrap = std::min(count, kX316Cells - startCell);
    subtract(x, cellOffset + startCell, sampleOffset, beforeWrap);
    subtract(x + beforeWrap, cellOffset, sampleOffset + beforeWrap, count - beforeWrap);
  }
}

bool inArray(long index)
{
  return index >= 0 && index < kCells;
}

// x[high] - x[low] > 30; false when either index is outside the array.
bool exceeds(const float* x, long high, long low)
{
  return inArray(high) && inArray(low) && x[high] - x[low] > kSpikeThreshold;
}

// Whether channel x of n samples dips at position i.
bool dipsAt(const float* x, long n, long i)
{
  if (i == 1) {
    return exceeds(x, 2, 1) || (exceeds(x, 3, 1) && exceeds(x, 3, 2));
  }
  return (i == n - 1 && exceeds(x, n - 2, n - 1)) ||
         (exceeds(x, i - 1, i) && (exceeds(x, i + 1, i) || i == n - 2 || exceeds(x, i + 2, i)));
}

// Sets x[first..last] to value when every index involved is in the array.
void fill(float* x, long first, long last, long source, float value)
{
  if (inArray(first) && inArray(last) && inArray(source)) {
    std::fill(x + first, x + last + 1, value);
  }
}

// Repairs the dip at position i of channel x of n samples.
void repairAt(float* x, long n, long i)
{
  if (i == 1) {
    const long source = exceeds(x, 2, 1) ? 2 : 3;
    fill(x, 0, source - 1, source, x[source]);
  } else if (i == n - 1) {
    fill(x, n - 1, n - 1, n - 2, inArray(n - 2) ? x[n - 2] : 0.0f);
  } else if (exceeds(x, i + 1, i)) {
    x[i] = (x[i + 1] + x[i - 1]) * 0.5f;
  } else if (i == n - 2) {
    fill(x, n - 2, n - 1, n - 3, inArray(n - 3) ? x[n - 3] : 0.0f);
  } else if (inArray(i + 2)) {
    fill(x, i, i + 1, i - 1, (x[i + 2] + x[i - 1]) * 0.5f);
  }
}

void removeSpikes(GroupRecord& group, std::size_t channels)
{
  for (std::size_t ch = 0; ch < channels; ++ch) {
    group.samples[ch][0] = group.samples[ch][1];
  }
  const long positions = countOf(group, 0);
  for (long i = 1; i < positions; ++i) {
    bool everyChannel = true;
    for (std::size_t ch = 0; ch < kX316TriggerChannel && everyChannel; ++ch) {
      everyChannel = dipsAt(group.samples[ch], countOf(group, ch), i);
    }
    if (everyChannel) {
      for (std::size_t ch = 0; ch < channels; ++ch) {
        repairAt(group.samples[ch], countOf(group, ch), i);
      }
    }
  }
}

// Times of the samples from the start cell on: each step adds the time
// offset difference of neighbouring cells, and a full turn of the ring
// where that difference is not positive.
void sampleTimes(const float* timeOffsets, std::size_t startCell, float period, float* times)
{
  const float turn = static_cast<float>(kX316Cells) * period;
  times[0] = 0.0f;
  for (std::size_t i = 1; i < kX316Cells; ++i) {
    const float d = timeOffsets[(startCell + i) % kX316Cells] - timeOffsets[(startCell + i - 1) % kX316Cells];
    times[i] = times[i - 1] + d;
    if (!(d > 0.0f)) {
      times[i] = times[i] + turn;
    }
  }
}

// Where each grid point j * period falls among the sample times: between
// samples k - 1 and k, with the time span of that step and the time since
// sample k - 1. The same for every channel of a group.
struct ResamplingPlan
{
  uint16_t k[kX316Cells];
  float span[kX316Cells];
  float elapsed[kX316Cells];
};

void planResampling(const float* times, float period, ResamplingPlan& plan)
{
  std::size_t k = 0;
  for (std::size_t j = 1; j < kX316Cells; ++j) {
    const float t = static_cast<float>(j) * period;
    while (k < kX316Cells - 1 && times[k] < t) {
      ++k;
    }
    plan.k[j] = static_cast<uint16_t>(k);
    plan.span[j] = times[k] - times[k - 1];
    plan.elapsed[j] = t - times[k - 1];
    --k;
  }
}

// Interpolates x linearly onto the grid; the first point is x[1]. The
// samples each point needs are gathered first, so that the arithmetic runs
// over plain arrays that the compiler can vectorise.
void resample(float* x, const ResamplingPlan& plan)
{
  float before[kX316Cells];
  float after[kX316Cells];
  x[0] = x[1];
  for (std::size_t j = 1; j < kX316Cells; ++j) {
    before[j] = x[plan.k[j] - 1];
    after[j] = x[plan.k[j]];
  }
  for (std::size_t j = 1; j < kX316Cells; ++j) {
    x[j] = before[j] + (after[j] - before[j]) / plan.span[j] * plan.elapsed[j];
  }
}

}

float x316SamplingPeriod(uint32_t frequencyIndex)
{
  if (frequencyIndex >= sizeof kSamplingPeriods / sizeof kSamplingPeriods[0]) {
    throw std::out_of_range("unknown xx316 frequency index");
  }
  return kSamplingPeriods[frequencyIndex];
}

void correctGroup(const CorrectionTable& table, uint32_t frequencyIndex, GroupRecord& group)
{
  const float period = x316SamplingPeriod(frequencyIndex);
  const std::size_t channels = group.sampleCount[kX316TriggerChannel] != 0 ? kX316GroupChannels
                                                                         : kX316TriggerChannel;
  subtractOffsets(table, group);
  removeSpikes(group, channels);
  float times[kX316Cells];
  sampleTimes(table.timeOffsets, group.startCell % kX316Cells, period, times);
  ResamplingPlan plan;
  planResampling(times, period, plan);
  for (std::size_t ch = 0; ch < channels; ++ch) {
    resample(group.samples[ch], plan);
  }
}

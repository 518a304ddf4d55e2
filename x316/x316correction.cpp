// Corrections of a decoded "xx316" group, all in single precision:
//  1. offsets: the cell offset of the sample's storage cell (start cell plus
//     position, round the ring of 1024) and the offset of its position;
//  2. spikes: a dip of more than 30 seen at the same position on all eight
//     channels is repaired on every channel taking part (the trigger
//     channel too, when it has samples), from its neighbours;
//  3. resampling: the cells' uneven times, accumulated from the start cell,
//     are interpolated linearly onto the grid j * period.
// Each step gives exactly the results of its plain definition, with the
// same single-precision operations in the same order; where the data allow,
// it skips work (positions that cannot dip, searches whose results are
// known when the samples lie near the grid or a few cells off it) and runs
// in loops the compiler can vectorise.
//
// The results are the same bits on every build: the build turns off the
// contraction into fused multiply-add and, on 32-bit x86, uses SSE
// arithmetic (cmake/ExactFloat.cmake); the checks below refuse a build
// whose float arithmetic is not plain single precision. Each build of this
// file puts its entry points in a namespace of its own, x316_portable
// unless X316_CORRECTION_NAMESPACE names another (x316correctionbuilds.h).
#include "x316/x316correctionbuilds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "xx316 corrections need float expressions evaluated in single precision (FLT_EVAL_METHOD 0; on 32-bit x86: -msse2 -mfpmath=sse)"
#endif
#if defined(__FAST_MATH__)
#error "xx316 corrections must not be built with -ffast-math: it changes their results"
#endif

#ifndef X316_CORRECTION_NAMESPACE
#define X316_CORRECTION_NAMESPACE x316_portable
#endif

namespace X316_CORRECTION_NAMESPACE {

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

// Marks the positions that may hold a dip common to channels 0 to 7. A dip
// at position i from 2 on needs every channel to fall by more than the
// threshold from sample i - 1 to sample i, whatever its count; the least
// of the eight falls tells. (A channel whose fall is not a number leaves
// the least as it is, so only channel 0's can hide a position, one where
// channel 0 cannot dip.) Positions 0 and 1 are not marked.
void markPossibleDips(const GroupRecord& group, unsigned char* possible)
{
  const float* const x[8] = {group.samples[0], group.samples[1], group.samples[2], group.samples[3],
                             group.samples[4], group.samples[5], group.samples[6], group.samples[7]};
  float leastFall[kX316Cells];
  for (std::size_t i = 2; i < kX316Cells; ++i) {
    float least = x[0][i - 1] - x[0][i];
    for (std::size_t ch = 1; ch < 8; ++ch) {
      const float channelFall = x[ch][i - 1] - x[ch][i];
      least = channelFall < least ? channelFall : least;
    }
    leastFall[i] = least;
  }
  possible[0] = possible[1] = 0;
  for (std::size_t i = 2; i < kX316Cells; ++i) {
    possible[i] = leastFall[i] > kSpikeThreshold;
  }
}

// The first marked position from `from` on, or `end`; unmarked stretches
// are skipped eight positions at a time.
long nextPossibleDip(const unsigned char* possible, long from, long end)
{
  long i = from;
  for (; i < end && i % 8 != 0; ++i) {
    if (possible[i]) {
      return i;
    }
  }
  for (uint64_t eight = 0; i + 8 <= end; i += 8) {
    std::memcpy(&eight, possible + i, sizeof eight);
    if (eight != 0) {
      break;
    }
  }
  for (; i < end; ++i) {
    if (possible[i]) {
      return i;
    }
  }
  return end;
}

bool dipsOnEveryChannel(const GroupRecord& group, long i)
{
  for (std::size_t ch = 0; ch < kX316TriggerChannel; ++ch) {
    if (!dipsAt(group.samples[ch], countOf(group, ch), i)) {
      return false;
    }
  }
  return true;
}

// Looks for common dips position by position, each on the samples as the
// repairs before it left them. Position 1 is always looked at, later ones
// only where marked; a repair at i changes samples up to i + 1, which the
// marks of positions up to i + 2 depend on, so those are looked at anyway.
void removeSpikes(GroupRecord& group, std::size_t channels)
{
  for (std::size_t ch = 0; ch < channels; ++ch) {
    group.samples[ch][0] = group.samples[ch][1];
  }
  unsigned char possible[kX316Cells];
  markPossibleDips(group, possible);
  const long positions = countOf(group, 0);
  long examineUpTo = 1;
  for (long i = 1; i < positions; ++i) {
    if (i > examineUpTo) {
      i = nextPossibleDip(possible, i, positions);
      if (i == positions) {
        break;
      }
    }
    if (dipsOnEveryChannel(group, i)) {
      for (std::size_t ch = 0; ch < channels; ++ch) {
        repairAt(group.samples[ch], countOf(group, ch), i);
      }
      examineUpTo = i + 2;
    }
  }
}

// Times of the samples from the start cell on: each step adds the time
// offset difference of neighbouring cells, and a full turn of the ring
// where that difference is not positive. The differences are taken first,
// over the ring unrolled from the start cell, so that the running sum is
// the only serial work.
void sampleTimes(const float* timeOffsets, std::size_t startCell, float period, float* times)
{
  const float turn = static_cast<float>(kX316Cells) * period;
  float fromStart[kX316Cells];
  std::copy(timeOffsets + startCell, timeOffsets + kX316Cells, fromStart);
  std::copy(timeOffsets, timeOffsets + startCell, fromStart + (kX316Cells - startCell));
  float steps[kX316Cells];
  for (std::size_t i = 1; i < kX316Cells; ++i) {
    steps[i] = fromStart[i] - fromStart[i - 1];
  }
  float time = 0.0f;
  times[0] = time;
  for (std::size_t i = 1; i < kX316Cells; ++i) {
    time = time + steps[i];
    if (!(steps[i] > 0.0f)) {
      time = time + turn;
    }
    times[i] = time;
  }
}

// Where each grid point j * period falls among the sample times: between
// samples k - 1 and k, with the time span of that step and the time since
// sample k - 1. The same for every channel of a group. Point 0 is not
// planned: it takes sample 1.
//
// The points are also divided into stretches for the interpolation. In a
// shifted stretch, every point j has k = j + shift or j + shift + 1, so
// that the samples are read in order, from j + shift - 1 to
// j + shift + 1, instead of gathered: as when the samples lie near the
// grid (shift 0), or off it by a few cells that change slowly round the
// ring, as on real boards. The other stretches are gathered.
constexpr int32_t kGathered = INT32_MIN;

struct Stretch
{
  int32_t first;
  int32_t end;
  int32_t shift;  // kGathered for a stretch whose samples are gathered
};

// Points are planned by blocks of this many.
constexpr int32_t kBlockPoints = 8;
constexpr std::size_t kMostStretches = kX316Cells / kBlockPoints + 1;

struct ResamplingPlan
{
  int32_t k[kX316Cells];
  int32_t late[kX316Cells];  // in a shifted stretch: whether k is j + shift + 1
  float span[kX316Cells];
  float elapsed[kX316Cells];
  Stretch stretches[kMostStretches];
  std::size_t stretchCount;
};

// Time of grid point j (from a 32-bit count, which vectorised loops convert
// to float directly).
float gridTime(int32_t j, float period)
{
  return static_cast<float>(j) * period;
}

void planStep(const float* times, std::size_t j, std::size_t k, float t, ResamplingPlan& plan)
{
  plan.k[j] = static_cast<int32_t>(k);
  plan.span[j] = times[k] - times[k - 1];
  plan.elapsed[j] = t - times[k - 1];
}

// Adds points [first, end) to the plan's stretches, lengthening the last
// when it ends at first with the same shift.
void appendStretch(ResamplingPlan& plan, int32_t first, int32_t end, int32_t shift)
{
  if (plan.stretchCount > 0) {
    Stretch& last = plan.stretches[plan.stretchCount - 1];
    if (last.end == first && last.shift == shift) {
      last.end = end;
      return;
    }
  }
  plan.stretches[plan.stretchCount++] = Stretch{first, end, shift};
}

// The search for points first to end - 1, as the corrections define it:
// from k - 1 of the point before (from 0 for point 1), the first sample
// whose time is not before the point, stopping at the last.
void searchPoints(const float* times, float period, int32_t first, int32_t end, ResamplingPlan& plan)
{
  std::size_t k = first == 1 ? 0 : static_cast<std::size_t>(plan.k[first - 1] - 1);
  for (int32_t j = first; j < end; ++j) {
    const float t = gridTime(j, period);
    while (k < kX316Cells - 1 && times[k] < t) {
      ++k;
    }
    planStep(times, static_cast<std::size_t>(j), k, t, plan);
    --k;
  }
}

// The search for every point, their samples gathered.
void planBySearch(const float* times, float period, ResamplingPlan& plan)
{
  searchPoints(times, period, 1, kCells, plan);
  plan.stretchCount = 0;
  appendStretch(plan, 1, kCells, kGathered);
}

// The plan of samples near the grid: point j takes k = j + 1 when sample j
// is before it, else k = j (the last point takes the last sample). These
// are the search's results when every point j comes after sample j - 1 and,
// taking k = j + 1, not after sample j + 1: the search for point j starts
// at sample j - 2 or j - 1, both before it (sample j - 2 already before
// point j - 1), walks to j, and stops at k. Answers whether that holds; the
// plan is complete only then. The loop reads every time and combines the
// tests without branches, so that it vectorises.
bool planNearGrid(const float* times, float period, ResamplingPlan& plan)
{
  const int32_t last = kCells - 1;
  unsigned misses = 0;
  for (int32_t j = 1; j < last; ++j) {
    const float t = gridTime(j, period);
    const float previous = times[j - 1];
    const float current = times[j];
    const float next = times[j + 1];
    const bool late = current < t;
    const bool passesPrevious = previous < t;
    const bool passesK = late & (next < t);
    misses |= static_cast<unsigned>(!passesPrevious) | static_cast<unsigned>(passesK);
    const float atK = late ? next : current;
    const float beforeK = late ? current : previous;
    plan.k[j] = j + static_cast<int32_t>(late);
    plan.late[j] = static_cast<int32_t>(late);
    plan.span[j] = atK - beforeK;
    plan.elapsed[j] = t - beforeK;
  }
  const float lastTime = gridTime(last, period);
  misses |= static_cast<unsigned>(!(times[last - 1] < lastTime));
  planStep(times, static_cast<std::size_t>(last), static_cast<std::size_t>(last), lastTime, plan);
  plan.stretchCount = 0;
  appendStretch(plan, 1, last, 0);
  appendStretch(plan, last, kCells, kGathered);
  return misses == 0;
}

// Whether the sample times never go back (and are numbers).
bool nonDecreasing(const float* times)
{
  unsigned backwards = 0;
  for (std::size_t i = 1; i < kX316Cells; ++i) {
    backwards |= static_cast<unsigned>(!(times[i] >= times[i - 1]));
  }
  return backwards == 0;
}

// How point j lies against k = j + shift or j + shift + 1: kFits, or
// kEarlier (k below j + shift) and kLater (k above j + shift + 1) combined.
constexpr unsigned char kFits = 0;
constexpr unsigned char kEarlier = 1;
constexpr unsigned char kLater = 2;

// Points looked at together for a shift, at most: some blocks.
constexpr int32_t kChunkPoints = 64;

// How each point first to end - 1 lies against the shift, into fit[0...].
// Reads samples first + shift - 1 to end + shift.
void fitPoints(const float* times, float period, int32_t first, int32_t end, int32_t shift,
               unsigned char* fit)
{
  for (int32_t j = first; j < end; ++j) {
    const float t = gridTime(j, period);
    const bool passesPrevious = times[j + shift - 1] < t;
    const bool passesNext = times[j + shift + 1] < t;
    fit[j - first] = static_cast<unsigned char>(static_cast<unsigned>(!passesPrevious) * kEarlier |
                                                static_cast<unsigned>(passesNext) * kLater);
  }
}

// The fits of a block's points combined, from the word they make, which is
// zero when all fit.
static_assert(kBlockPoints == sizeof(uint64_t), "a block's fits are read as one word");
unsigned char blockFit(uint64_t fits)
{
  fits |= fits >> 32;
  fits |= fits >> 16;
  fits |= fits >> 8;
  return static_cast<unsigned char>(fits & (kEarlier | kLater));
}

// The end of the blocks from `first` on, at most kChunkPoints of them,
// whose samples j + shift - 1 to j + shift + 1 lie in the array; first when
// there are none.
int32_t endInArray(int32_t first, int32_t shift)
{
  if (first + shift < 1) {
    return first;
  }
  const long last = std::min<long>({kCells - 1 - shift, first + kChunkPoints, kCells});
  return std::max(first, static_cast<int32_t>(last - last % kBlockPoints));
}

// The plan of points first to end - 1, each with k = j + shift or
// j + shift + 1, as planNearGrid's.
void planInOrder(const float* times, float period, int32_t first, int32_t end, int32_t shift,
                 ResamplingPlan& plan)
{
  for (int32_t j = first; j < end; ++j) {
    const float t = gridTime(j, period);
    const float previous = times[j + shift - 1];
    const float current = times[j + shift];
    const float next = times[j + shift + 1];
    const bool late = current < t;
    const float atK = late ? next : current;
    const float beforeK = late ? current : previous;
    plan.k[j] = j + shift + static_cast<int32_t>(late);
    plan.late[j] = static_cast<int32_t>(late);
    plan.span[j] = atK - beforeK;
    plan.elapsed[j] = t - beforeK;
  }
}

// Plans the blocks from `first` on that fit the shift, at most a chunk of
// them, as one stretch; answers their end and, in `fit`, how the block
// after them lies (kFits when none was looked at).
int32_t planFittingBlocks(const float* times, float period, int32_t first, int32_t shift,
                          ResamplingPlan& plan, unsigned char& fit)
{
  const int32_t end = endInArray(first, shift);
  unsigned char fits[kChunkPoints];
  fitPoints(times, period, first, end, shift, fits);
  int32_t fitting = first;
  uint64_t blockFits = 0;
  for (; fitting < end; fitting += kBlockPoints) {
    std::memcpy(&blockFits, fits + (fitting - first), sizeof blockFits);
    if (blockFits != 0) {
      break;
    }
  }
  fit = blockFit(blockFits);
  if (fitting > first) {
    planInOrder(times, period, first, fitting, shift, plan);
    appendStretch(plan, first, fitting, shift);
  }
  return fitting;
}

// Searches the points from `first` to the end of its block, gathered;
// answers the last one's k - j.
int32_t searchBlock(const float* times, float period, int32_t first, ResamplingPlan& plan)
{
  const int32_t end = (first / kBlockPoints + 1) * kBlockPoints;
  searchPoints(times, period, first, end, plan);
  appendStretch(plan, first, end, kGathered);
  return plan.k[end - 1] - (end - 1);
}

// The search's results where the times never go back: the search for
// point j starts before it (at k - 1 of the point before, whose time is
// before that point's), so it stops at the first sample whose time is not
// before point j, or at the last. Block by block, that sample is j + shift
// or j + shift + 1 when sample j + shift - 1 is before the point and
// sample j + shift + 1 is not; the shift follows the samples' drift off
// the grid, one either way when a block lies there. Blocks no shift fits,
// and the first, are searched and gathered. Answers whether the times
// never go back; the plan is complete only then.
bool planByBlocks(const float* times, float period, ResamplingPlan& plan)
{
  if (!nonDecreasing(times)) {
    return false;
  }
  plan.stretchCount = 0;
  int32_t shift = searchBlock(times, period, 1, plan);
  int attempts = 0;
  for (int32_t first = kBlockPoints; first < kCells;) {
    unsigned char fit = kFits;
    const int32_t fitting = planFittingBlocks(times, period, first, shift, plan, fit);
    attempts = fitting > first ? 0 : attempts + 1;
    first = fitting;
    if (first == kCells || (fit == kFits && attempts == 0)) {
      continue;
    }
    if ((fit == kEarlier || fit == kLater) && attempts < 2) {
      shift += fit == kEarlier ? -1 : 1;
      continue;
    }
    shift = searchBlock(times, period, first, plan);
    first += kBlockPoints;
    attempts = 0;
  }
  return true;
}

// Whether the samples may lie near the grid, from a few of them: none
// farther than a period from its grid point. (Only which plan is tried
// first depends on it.)
bool mayLieNearGrid(const float* times, float period)
{
  unsigned far = 0;
  for (int32_t j = kCells / 8; j < kCells; j += kCells / 8) {
    far |= static_cast<unsigned>(!(std::fabs(times[j] - gridTime(j, period)) < period));
  }
  return far == 0;
}

void planResampling(const float* times, float period, ResamplingPlan& plan)
{
  if (!(mayLieNearGrid(times, period) && planNearGrid(times, period, plan)) && !planByBlocks(times, period, plan)) {
    planBySearch(times, period, plan);
  }
}

// Points of a stretch, their samples gathered by the plan's indices (with
// AVX2, eight at a time: resampled, which overlaps nothing it reads, is
// declared so).
void gather(const float* __restrict x, const ResamplingPlan& plan, const Stretch& stretch,
            float* __restrict resampled)
{
  for (int32_t j = stretch.first; j < stretch.end; ++j) {
    const float before = x[plan.k[j] - 1];
    const float after = x[plan.k[j]];
    resampled[j] = before + (after - before) / plan.span[j] * plan.elapsed[j];
  }
}

// Points of a shifted stretch, their samples read in order: point j's k is
// j + shift, or j + shift + 1 when it is late.
void interpolateInOrder(const float* __restrict x, const ResamplingPlan& plan, const Stretch& stretch,
                        float* __restrict resampled)
{
  const int32_t shift = stretch.shift;
  for (int32_t j = stretch.first; j < stretch.end; ++j) {
    const bool late = plan.late[j] != 0;
    const float previous = x[j + shift - 1];
    const float current = x[j + shift];
    const float next = x[j + shift + 1];
    const float before = late ? current : previous;
    const float after = late ? next : current;
    resampled[j] = before + (after - before) / plan.span[j] * plan.elapsed[j];
  }
}

// Interpolates x linearly onto the grid into resampled, which must not
// overlap x (a point may need samples before earlier points); the first
// point is x[1].
void resample(float* x, const ResamplingPlan& plan, float* __restrict resampled)
{
  x[0] = x[1];
  resampled[0] = x[1];
  for (std::size_t s = 0; s < plan.stretchCount; ++s) {
    const Stretch& stretch = plan.stretches[s];
    if (stretch.shift == kGathered) {
      gather(x, plan, stretch, resampled);
    } else {
      interpolateInOrder(x, plan, stretch, resampled);
    }
  }
}

// Whether stores to `to` would share the low twelve address bits with
// loads from just ahead in `from`: the processor takes those for a
// dependence and waits on it, which costs the interpolation half its speed.
bool storesTrailLoads(const float* to, const float* from)
{
  const std::uintptr_t distance = reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from);
  return distance % 4096 < 512;
}

// Resamples x into `corrected`, which may be x itself: through a stretch of
// the stack placed clear of x when it must be.
void resampleInto(float* x, const ResamplingPlan& plan, float* corrected)
{
  if (corrected != x && !storesTrailLoads(corrected, x)) {
    resample(x, plan, corrected);
    return;
  }
  float space[kX316Cells + 128];
  float* resampled = storesTrailLoads(space, x) ? space + 128 : space;
  resample(x, plan, resampled);
  std::copy(resampled, resampled + kX316Cells, corrected);
}

// Sampling period, in the units of the time offsets, of a frequency index;
// the boards know one frequency, index 0 (0.2).
float x316SamplingPeriod(uint32_t frequencyIndex)
{
  if (frequencyIndex >= sizeof kSamplingPeriods / sizeof kSamplingPeriods[0]) {
    throw std::out_of_range("unknown xx316 frequency index");
  }
  return kSamplingPeriods[frequencyIndex];
}

// Offsets and spikes corrected in place, and the plan of the resampling;
// answers the channels to resample (the trigger channel only when it has
// samples).
std::size_t prepareResampling(const CorrectionTable& table, uint32_t frequencyIndex, GroupRecord& group,
                              ResamplingPlan& plan)
{
  const float period = x316SamplingPeriod(frequencyIndex);
  const std::size_t channels = group.sampleCount[kX316TriggerChannel] != 0 ? kX316GroupChannels
                                                                         : kX316TriggerChannel;
  subtractOffsets(table, group);
  removeSpikes(group, channels);
  float times[kX316Cells];
  sampleTimes(table.timeOffsets, group.startCell % kX316Cells, period, times);
  planResampling(times, period, plan);
  return channels;
}

}

void correctGroup(const CorrectionTable& table, uint32_t frequencyIndex, GroupRecord& group)
{
  ResamplingPlan plan;
  const std::size_t channels = prepareResampling(table, frequencyIndex, group, plan);
  for (std::size_t ch = 0; ch < channels; ++ch) {
    resampleInto(group.samples[ch], plan, group.samples[ch]);
  }
}

void correctGroupInto(const CorrectionTable& table, uint32_t frequencyIndex, GroupRecord& group,
                      float* const corrected[kX316GroupChannels])
{
  ResamplingPlan plan;
  const std::size_t channels = prepareResampling(table, frequencyIndex, group, plan);
  for (std::size_t ch = 0; ch < channels; ++ch) {
    resampleInto(group.samples[ch], plan, corrected[ch]);
  }
}

}

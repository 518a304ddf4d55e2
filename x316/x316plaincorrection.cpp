// The "xx316" corrections written out plainly, step by step as they are
// defined: every position looked at for a dip, every grid point's time
// searched for from the last, every sample gathered. No shortcut, no
// vectorised loop: the reference the optimised corrections are compared
// with, bit for bit by the unit tests and for speed by the benchmarks.
#include "x316/x316plaincorrection.h"

#include <algorithm>
#include <limits>

namespace {

constexpr long kCells = static_cast<long>(kX316Cells);

// x[i], or not-a-number outside the array, so that a test reaching past it
// is false and a repair that would read or write past it is skipped.
float at(const float* x, long i)
{
  return i >= 0 && i < kCells ? x[i] : std::numeric_limits<float>::quiet_NaN();
}

bool rises(const float* x, long high, long low)
{
  return at(x, high) - at(x, low) > 30.0f;
}

bool inArray(long i)
{
  return i >= 0 && i < kCells;
}

void setFromTo(float* x, long first, long last, long source, float value)
{
  if (inArray(first) && inArray(last) && inArray(source)) {
    for (long i = first; i <= last; ++i) {
      x[i] = value;
    }
  }
}

bool plainDip(const float* x, long n, long i)
{
  if (i == 1) {
    return rises(x, 2, 1) || (rises(x, 3, 1) && rises(x, 3, 2));
  }
  return (i == n - 1 && rises(x, n - 2, n - 1)) ||
         (rises(x, i - 1, i) && (rises(x, i + 1, i) || i == n - 2 || rises(x, i + 2, i)));
}

void plainRepair(float* x, long n, long i)
{
  if (i == 1) {
    const long source = rises(x, 2, 1) ? 2 : 3;
    setFromTo(x, 0, source - 1, source, at(x, source));
  } else if (i == n - 1) {
    setFromTo(x, n - 1, n - 1, n - 2, at(x, n - 2));
  } else if (rises(x, i + 1, i)) {
    x[i] = (x[i + 1] + x[i - 1]) * 0.5f;
  } else if (i == n - 2) {
    setFromTo(x, n - 2, n - 1, n - 3, at(x, n - 3));
  } else if (inArray(i + 2)) {
    setFromTo(x, i, i + 1, i - 1, (x[i + 2] + x[i - 1]) * 0.5f);
  }
}

}

void plainCorrection(const CorrectionTable& table, GroupRecord& group)
{
  const float period = 0.2f;
  auto count = [&](std::size_t ch) { return static_cast<long>(std::min<uint32_t>(group.sampleCount[ch], kX316Cells)); };
  const long s = group.startCell % kCells;
  const std::size_t m = group.sampleCount[8] != 0 ? 9 : 8;
  for (std::size_t ch = 0; ch < 9; ++ch) {
    for (long k = 0; k < count(ch); ++k) {
      float& x = group.samples[ch][k];
      x = x - static_cast<float>(table.cellOffsets[ch][(s + k) % kCells]) - static_cast<float>(table.sampleOffsets[ch][k]);
    }
  }
  for (std::size_t ch = 0; ch < m; ++ch) {
    group.samples[ch][0] = group.samples[ch][1];
  }
  for (long i = 1; i < count(0); ++i) {
    bool all = true;
    for (std::size_t ch = 0; ch < 8; ++ch) {
      all = all && plainDip(group.samples[ch], count(ch), i);
    }
    for (std::size_t ch = 0; all && ch < m; ++ch) {
      plainRepair(group.samples[ch], count(ch), i);
    }
  }
  float times[kX316Cells];
  times[0] = 0.0f;
  for (long i = 1; i < kCells; ++i) {
    const float d = table.timeOffsets[(s + i) % kCells] - table.timeOffsets[(s + i - 1) % kCells];
    times[i] = times[i - 1] + d;
    if (!(d > 0.0f)) {
      times[i] = times[i] + 1024.0f * period;
    }
  }
  for (std::size_t ch = 0; ch < m; ++ch) {
    float* x = group.samples[ch];
    float resampled[kX316Cells];
    x[0] = x[1];
    resampled[0] = x[1];
    long k = 0;
    for (long j = 1; j < kCells; ++j) {
      const float t = static_cast<float>(j) * period;
      while (k < kCells - 1 && times[k] < t) {
        ++k;
      }
      resampled[j] = x[k - 1] + (x[k] - x[k - 1]) / (times[k] - times[k - 1]) * (t - times[k - 1]);
      --k;
    }
    std::copy(resampled, resampled + kX316Cells, x);
  }
}

// Pulse shapes and digitizing.
#include "velksim/model/waveform.h"
#include <algorithm>
#include <cmath>

namespace velksim {

namespace {

double exponentialPeakAt(double rise, double decay)
{
  return rise * std::log((rise + decay) / rise);
}

// (1 - e^(-x/rise)) e^(-x/decay), scaled so that its peak is 1.
double exponentialPulse(double x, double rise, double decay)
{
  if (x <= 0) {
    return 0.0;
  }
  const double peakAt = exponentialPeakAt(rise, decay);
  const double peak = (1.0 - std::exp(-peakAt / rise)) * std::exp(-peakAt / decay);
  return (1.0 - std::exp(-x / rise)) * std::exp(-x / decay) / peak;
}

// Where the exponential pulse passes level between from and to, over which
// it rises (leading) or falls; by bisection, to well below a sample.
double exponentialCrossing(const Signal& signal, double level, bool leading)
{
  const double peakAt = exponentialPeakAt(signal.rise, signal.decay);
  double from = leading ? 0.0 : peakAt;
  double to = leading ? peakAt : peakAt + signal.decay;
  while (!leading && exponentialPulse(to, signal.rise, signal.decay) >= level) {
    to += to - peakAt;
  }
  for (int step = 0; step < 64; ++step) {
    const double middle = (from + to) / 2;
    const bool beyond = exponentialPulse(middle, signal.rise, signal.decay) >= level;
    (beyond == leading ? to : from) = middle;
  }
  return leading ? to : from;
}

double logistic(double x)
{
  return 1.0 / (1.0 + std::exp(-x));
}

}

double pulseAt(const Signal& signal, double x)
{
  return signal.amplitude * unitPulseAt(signal, x);
}

double unitPulseAt(const Signal& signal, double x)
{
  return UnitPulse(signal).at(x);
}

UnitPulse::UnitPulse(const Signal& signal) : m_shape(signal.shape)
{
  if (m_shape == PulseShape::Exponential) {
    const double peakAt = exponentialPeakAt(signal.rise, signal.decay);
    m_inverseRise = 1.0 / signal.rise;
    m_inverseDecay = 1.0 / signal.decay;
    m_inversePeak = 1.0 / ((1.0 - std::exp(-peakAt * m_inverseRise)) * std::exp(-peakAt * m_inverseDecay));
  } else if (m_shape == PulseShape::Gaussian) {
    m_gaussianFactor = 1.0 / (2.0 * signal.width * signal.width);
  }
}

double UnitPulse::at(double x) const
{
  // Beyond this exponent e^-t is 0 in double precision: the work is skipped.
  constexpr double kUnderflow = 746.0;
  switch (m_shape) {
  case PulseShape::Exponential:
    if (x <= 0 || x * m_inverseDecay > kUnderflow) {
      return 0.0;
    }
    return (1.0 - std::exp(-x * m_inverseRise)) * std::exp(-x * m_inverseDecay) * m_inversePeak;
  case PulseShape::Gaussian: {
    const double exponent = x * x * m_gaussianFactor;
    return exponent > kUnderflow ? 0.0 : std::exp(-exponent);
  }
  case PulseShape::None:
    break;
  }
  return 0.0;
}

void UnitPulse::sampled(double first, uint32_t count, double* values) const
{
  if (m_shape != PulseShape::Exponential) {
    for (uint32_t i = 0; i < count; ++i) {
      values[i] = at(first + i);
    }
    return;
  }
  // Positions up to -first are at or before the onset: 0 without a test
  // each; the test then finds the last of them.
  uint32_t i = first < 0 ? static_cast<uint32_t>(std::min<double>(count, std::floor(-first))) : 0;
  std::fill(values, values + i, 0.0);
  for (; i < count && first + i <= 0; ++i) {
    values[i] = 0.0;
  }
  if (i == count) {
    return;
  }
  const double x = first + i;
  double rising = std::exp(-x * m_inverseRise);
  double falling = std::exp(-x * m_inverseDecay) * m_inversePeak;
  const double risingStep = std::exp(-m_inverseRise);
  const double fallingStep = std::exp(-m_inverseDecay);
  for (; i < count; ++i) {
    values[i] = (1.0 - rising) * falling;
    rising *= risingStep;
    falling *= fallingStep;
  }
}

double edgeCrossing(const Signal& signal, double level, bool leading)
{
  switch (signal.shape) {
  case PulseShape::Exponential:
    return exponentialCrossing(signal, level, leading);
  case PulseShape::Gaussian: {
    const double half = signal.width * std::sqrt(-2.0 * std::log(level));
    return leading ? -half : half;
  }
  case PulseShape::None:
    break;
  }
  return std::nan("");
}

double triggerPulseAt(double x)
{
  // Edges of about nine samples from 10 to 90 percent, as a logic pulse's
  // nanosecond edges look at this sampling rate.
  constexpr double edge = 2.0;
  return -kTriggerDepth * logistic(x / edge) * logistic((kTriggerLength - x) / edge);
}

}

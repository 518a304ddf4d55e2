// Pulse shapes and digitizing.
#include "waveform.h"
#include <cmath>

namespace velksim {

namespace {

// (1 - e^(-x/rise)) e^(-x/decay), scaled so that its peak is 1.
double exponentialPulse(double x, double rise, double decay)
{
  if (x <= 0) {
    return 0.0;
  }
  const double peakAt = rise * std::log((rise + decay) / rise);
  const double peak = (1.0 - std::exp(-peakAt / rise)) * std::exp(-peakAt / decay);
  return (1.0 - std::exp(-x / rise)) * std::exp(-x / decay) / peak;
}

double logistic(double x)
{
  return 1.0 / (1.0 + std::exp(-x));
}

}

double pulseAt(const Signal& signal, double x)
{
  switch (signal.shape) {
  case PulseShape::Exponential:
    return signal.amplitude * exponentialPulse(x, signal.rise, signal.decay);
  case PulseShape::Gaussian:
    return signal.amplitude * std::exp(-x * x / (2.0 * signal.width * signal.width));
  case PulseShape::None:
    break;
  }
  return 0.0;
}

double triggerPulseAt(double x)
{
  // Edges of about nine samples from 10 to 90 percent, as a logic pulse's
  // nanosecond edges look at this sampling rate.
  constexpr double edge = 2.0;
  return -kTriggerDepth * logistic(x / edge) * logistic((kTriggerLength - x) / edge);
}

}

// The signals a simulated board digitizes: the pulse of the board's signal
// settings and the trigger channel's logic pulse. Pure functions of the
// position in samples.
#ifndef VELKSIM_WAVEFORM_H
#define VELKSIM_WAVEFORM_H

#include "velksim/model/velksimcontrol.h"

namespace velksim {

// The pulse at x samples after its reference point (the onset of an
// exponential pulse, the centre of a gaussian one); 0 far from it.
double pulseAt(const Signal& signal, double x);
// The same pulse scaled to a peak of 1 (0 for the shape none).
double unitPulseAt(const Signal& signal, double x);

// unitPulseAt for many positions of one signal: its constants worked out
// once, as the samples of an event need it.
class UnitPulse
{
public:
  explicit UnitPulse(const Signal& signal);
  double at(double x) const;
  // at(first + i) for i from 0 to count - 1, into values: the exponential
  // shape by one exp per edge and a multiplication per sample (its two
  // exponentials step by the same factor from sample to sample), which
  // agrees with at() to a few parts in 10^14; the others by at().
  void sampled(double first, uint32_t count, double* values) const;

private:
  PulseShape m_shape;
  double m_inverseRise = 0.0;
  double m_inverseDecay = 0.0;
  double m_inversePeak = 0.0;
  double m_gaussianFactor = 0.0; // 1 / (2 width²)
};

// Where the unit pulse passes level (0 < level <= 1) on its leading edge
// (before its peak) or its trailing edge, in samples from its reference
// point. The shape none never does: NaN.
double edgeCrossing(const Signal& signal, double level, bool leading);

// The trigger channel: a negative logic pulse of triggerDepth counts that
// starts at the trigger point (x = 0) and lasts triggerLength samples.
constexpr double kTriggerDepth = 800.0;
constexpr double kTriggerLength = 40.0;
double triggerPulseAt(double x);

// The integer an ADC of fullScale counts gives for level (rounded, clamped;
// not a number gives 0). Inline: it runs once for every sample.
inline uint32_t digitize(double level, uint32_t fullScale)
{
  if (!(level > -0.5)) {
    return 0;
  }
  return level >= fullScale ? fullScale : static_cast<uint32_t>(level + 0.5);
}

}

#endif

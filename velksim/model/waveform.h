// The signals a simulated board digitizes: the pulse of the board's signal
// settings and the trigger channel's logic pulse. Pure functions of the
// position in samples.
#ifndef VELKSIM_WAVEFORM_H
#define VELKSIM_WAVEFORM_H

#include "velksimcontrol.h"

namespace velksim {

// The pulse at x samples after its reference point (the onset of an
// exponential pulse, the centre of a gaussian one); 0 far from it.
double pulseAt(const Signal& signal, double x);
// The same pulse scaled to a peak of 1 (0 for the shape none).
double unitPulseAt(const Signal& signal, double x);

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

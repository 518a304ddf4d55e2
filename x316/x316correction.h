// Corrections of "xx316" samples: a group's calibration data (the table read
// from the board's flash) and its application to a decoded group: cell and
// sample offsets, removal of the spikes common to all eight channels, and
// resampling onto a uniform time grid. Pure single-precision code that
// knows nothing of Tcl or the board libraries; its results are the same
// bits on every build and platform.
#ifndef X316_X316CORRECTION_H
#define X316_X316CORRECTION_H

#include <cstdint>
#include "x316/x316event.h"

// One group's calibration data; channel kX316TriggerChannel is the group's
// trigger channel.
struct CorrectionTable
{
  int16_t cellOffsets[kX316GroupChannels][kX316Cells];   // by storage cell
  int8_t sampleOffsets[kX316GroupChannels][kX316Cells];  // by sample position
  float timeOffsets[kX316Cells];                          // by storage cell
};
static_assert(sizeof(CorrectionTable) == 31744, "three arrays, no padding");

// Corrects the group's samples in place. Sample counts above kX316Cells are
// taken as kX316Cells; nothing outside a channel's array is read or written.
void correctGroup(const CorrectionTable& table, uint32_t frequencyIndex, GroupRecord& group);

// The same corrections, with the final, resampled samples of each channel
// written to corrected[ch] (kX316Cells floats, overlapping none of the
// group's arrays) instead of over the group's; the trigger channel's is
// written only when it has samples. The group's arrays are left as the
// corrections before resampling left them.
void correctGroupInto(const CorrectionTable& table, uint32_t frequencyIndex, GroupRecord& group,
                      float* const corrected[kX316GroupChannels]);

#endif

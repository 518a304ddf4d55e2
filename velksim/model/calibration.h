// The calibration of an xx316 board's group: the offsets its samples carry
// and the uneven timing of its ring of 1024 cells, made up per board, and
// their layout in the group's flash pages.
#ifndef VELKSIM_CALIBRATION_H
#define VELKSIM_CALIBRATION_H

#include <array>
#include <cstdint>
#include "velksim/model/flash.h"

namespace velksim {

constexpr uint32_t kCells = 1024;
// Channels 0 to 7 and the group's trigger channel (8).
constexpr uint32_t kCalibratedChannels = 9;
// The nominal sampling period of the ring, in nanoseconds, and its length.
constexpr double kCellPeriod = 0.2;
constexpr double kRingPeriod = kCells * kCellPeriod;

struct GroupCalibration {
  // Offset of each cell, added to the sample stored in it.
  std::array<std::array<int16_t, kCells>, kCalibratedChannels> cellOffsets;
  // Offset of each position in the record, added to the sample taken there.
  std::array<std::array<int8_t, kCells>, kCalibratedChannels> sampleOffsets;
  // When each cell samples, in nanoseconds within one turn of the ring.
  std::array<float, kCells> timeOffsets;
};

// A group's calibration, the same for the same seed. Cell offsets are mostly
// small, with a few per flash page beyond 8 bits (and some exactly 127), so
// that the flash needs its escape values; cell times stay increasing.
GroupCalibration makeCalibration(uint64_t seed);

// Flash pages of a group's calibration (P = 2048 for groups 0 and 2, 3072
// for groups 1 and 3).
uint32_t calibrationBasePage(uint32_t group);
uint32_t cellOffsetPage(uint32_t group, uint32_t channel, uint32_t part);
uint32_t sampleOffsetPage(uint32_t group, uint32_t channel, uint32_t part);
uint32_t timeOffsetPage(uint32_t group, uint32_t part);
constexpr uint32_t kOffsetPagesPerChannel = 4;
constexpr uint32_t kTimePages = 16;

// One page of 256 cell offsets: a byte each, as a signed 8-bit value, except
// 0x7F, which takes the next of the page's four 16-bit escape values (bytes
// 256 to 263, reused in turn; an escape value 0 stands for 127). False when
// the values need more different escape values than the page can give.
bool encodeCellOffsetPage(const int16_t* offsets, FlashPage& page);

// Writes the calibration into the group's flash pages; throws
// std::logic_error when a page of cell offsets cannot be encoded.
void storeCalibration(const GroupCalibration& calibration, uint32_t group, GroupFlash& flash);

// When sample i of a record that starts at cell startCell is taken, in
// nanoseconds after sample 0: the cell times, with a turn of the ring added
// wherever the next cell's time is not later.
std::array<double, kCells> sampleTimes(const GroupCalibration& calibration, uint32_t startCell);

}

#endif

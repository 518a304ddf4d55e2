// Calibration of xx316 groups: made-up offsets and cell times, and their
// flash page layout.
#include "velksim/model/calibration.h"
#include <cstring>
#include <stdexcept>
#include <string>
#include "velksim/model/noise.h"

namespace velksim {

namespace {

// Makes up an xx316 group's calibration from a seed, encodes it into flash pages and derives
// sample times from it. All values are drawn from one noise sequence, so changing the order or
// number of draws changes the calibration a seed gives. The page functions place each part
// relative to the group's base page, and storeCalibration writes there. The sample times come from
// the calibration in memory, not from the flash.
constexpr uint32_t kPageData = 256;
constexpr uint32_t kEscapeSlots = 4;
// This is 127 as a signed byte, which is why an offset of 127 cannot be stored directly.
constexpr uint8_t kEscapeByte = 0x7F;
// Cell offsets fill 9 * 4 = 36 pages (0 to 35 from the base), sample offsets 64 to 99 and cell
// times 160 to 175, so the areas do not overlap.
constexpr uint32_t kSampleOffsetPages = 64;
constexpr uint32_t kTimeOffsetPages = 160;
constexpr uint32_t kFloatsPerPage = kPageData / sizeof(float);

// Outliers that need escape values: beyond 8 bits, or 127 itself.
constexpr int16_t kOutliers[] = {300, -200, 127, 451, -129, 180};

void makeCellOffsets(GroupCalibration& calibration, Noise& noise)
{
  for (uint32_t ch = 0; ch < kCalibratedChannels; ++ch) {
    // The level and the spread together stay within 55 of zero, which fits a byte; only the
    // outliers below need escapes.
    const double channelLevel = noise.uniform(-25.0, 25.0);
    for (uint32_t cell = 0; cell < kCells; ++cell) {
      calibration.cellOffsets[ch][cell] = static_cast<int16_t>(channelLevel + noise.uniform(-30.0, 30.0));
    }
    // Two outliers on every page of 256 cells.
    for (uint32_t part = 0; part < kOffsetPagesPerChannel; ++part) {
      // Two outliers, or one if both draws hit the same cell, stay below the page's four escape
      // slots, so encoding succeeds.
      for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t cell = part * kPageData + noise.below(kPageData);
        calibration.cellOffsets[ch][cell] = kOutliers[noise.below(sizeof kOutliers / sizeof kOutliers[0])];
      }
    }
  }
}

void makeSampleOffsets(GroupCalibration& calibration, Noise& noise)
{
  for (uint32_t ch = 0; ch < kCalibratedChannels; ++ch) {
    for (uint32_t position = 0; position < kCells; ++position) {
      // Rises from 0 to just under 6 along the record (3.0 at position 512); with the noise it
      // stays between -4 and 10, within a signed byte.
      const double drift = 6.0 * position / kCells;
      calibration.sampleOffsets[ch][position] = static_cast<int8_t>(drift + noise.uniform(-4.0, 4.0));
    }
  }
}

// Cell c samples near c times the period, off by up to a fifth of it.
void makeTimeOffsets(GroupCalibration& calibration, Noise& noise)
{
  for (uint32_t cell = 0; cell < kCells; ++cell) {
    // Neighbours are 0.2 apart and move by at most 0.04 each, so a step is at least about 0.12 and
    // the times keep increasing.
    calibration.timeOffsets[cell] = static_cast<float>(cell * kCellPeriod + noise.uniform(-0.04, 0.04));
  }
}

void putLittleEndian16(uint8_t* at, int16_t value)
{
  // Going through unsigned keeps the two's complement bits: -200 is 0xFF38, stored as 0x38, 0xFF.
  const uint16_t bits = static_cast<uint16_t>(value);
  at[0] = static_cast<uint8_t>(bits);
  at[1] = static_cast<uint8_t>(bits >> 8);
}

FlashPage blankPage()
{
  FlashPage page;
  page.fill(0xFF);
  return page;
}

}

GroupCalibration makeCalibration(uint64_t seed)
{
  Noise noise(seed);
  GroupCalibration calibration;
  makeCellOffsets(calibration, noise);
  makeSampleOffsets(calibration, noise);
  makeTimeOffsets(calibration, noise);
  return calibration;
}

uint32_t calibrationBasePage(uint32_t group)
{
  // Groups 0 and 2 share page numbers without clashing, because each group is written to its own
  // flash.
  return ((group & 1) + 2) * 1024;
}

uint32_t cellOffsetPage(uint32_t group, uint32_t channel, uint32_t part)
{
  return calibrationBasePage(group) + kOffsetPagesPerChannel * channel + part;
}

uint32_t sampleOffsetPage(uint32_t group, uint32_t channel, uint32_t part)
{
  return calibrationBasePage(group) + kSampleOffsetPages + kOffsetPagesPerChannel * channel + part;
}

uint32_t timeOffsetPage(uint32_t group, uint32_t part)
{
  return calibrationBasePage(group) + kTimeOffsetPages + part;
}

bool encodeCellOffsetPage(const int16_t* offsets, FlashPage& page)
{
  page = blankPage();
  std::array<int16_t, kEscapeSlots> escapes{};
  uint32_t used = 0;
  for (uint32_t j = 0; j < kPageData; ++j) {
    const int16_t value = offsets[j];
    // The upper bound excludes 127, whose byte is the escape mark.
    if (value >= -128 && value < 127) {
      page[j] = static_cast<uint8_t>(static_cast<int8_t>(value));
      continue;
    }
    // Zero is free to stand for 127, since a real 0 fits in a byte and never gets here.
    const int16_t escape = value == 127 ? 0 : value;
    const uint32_t slot = used++ % kEscapeSlots;
    // The counter has already moved on, so this holds for the first four escapes, which fill the
    // slots.
    if (used <= kEscapeSlots) {
      escapes[slot] = escape;
      // Later escapes reuse the slots in turn and must equal what is there: after 300, -200, 451,
      // 180, a fifth value of 300 fits slot 0, but -200 fails although slot 1 holds it.
      putLittleEndian16(&page[kPageData + 2 * slot], escape);
    } else if (escapes[slot] != escape) {
      return false;
    }
    page[j] = kEscapeByte;
  }
  return true;
}

void storeCalibration(const GroupCalibration& calibration, uint32_t group, GroupFlash& flash)
{
  for (uint32_t ch = 0; ch < kCalibratedChannels; ++ch) {
    for (uint32_t part = 0; part < kOffsetPagesPerChannel; ++part) {
      FlashPage page;
      if (!encodeCellOffsetPage(&calibration.cellOffsets[ch][part * kPageData], page)) {
        throw std::logic_error("cell offsets of channel " + std::to_string(ch) +
                               " need more escape values than a flash page holds");
      }
      flash.setPage(cellOffsetPage(group, ch, part), page);
      page = blankPage();
      // Sample offsets are plain signed bytes, with no escape value.
      std::memcpy(page.data(), &calibration.sampleOffsets[ch][part * kPageData], kPageData);
      flash.setPage(sampleOffsetPage(group, ch, part), page);
    }
  }
  for (uint32_t part = 0; part < kTimePages; ++part) {
    FlashPage page = blankPage();
    for (uint32_t i = 0; i < kFloatsPerPage; ++i) {
      uint32_t bits = 0;
      // Copies the float's bits to an integer, so that the shifts below write them low byte first
      // on any host. Part 2, i = 3 is cell 131, in bytes 12 to 15.
      std::memcpy(&bits, &calibration.timeOffsets[part * kFloatsPerPage + i], sizeof bits);
      for (uint32_t b = 0; b < 4; ++b) {
        page[4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
      }
    }
    flash.setPage(timeOffsetPage(group, part), page);
  }
}

std::array<double, kCells> sampleTimes(const GroupCalibration& calibration, uint32_t startCell)
{
  std::array<double, kCells> times;
  times[0] = 0.0;
  for (uint32_t i = 1; i < kCells; ++i) {
    // From cell 1023 to cell 0 the step is about -204.6; adding the ring period of 204.8 makes it
    // about 0.2. Other steps are positive and stay as they are.
    const double step = double(calibration.timeOffsets[(startCell + i) % kCells]) -
                        double(calibration.timeOffsets[(startCell + i - 1) % kCells]);
    times[i] = times[i - 1] + step + (step > 0 ? 0.0 : kRingPeriod);
  }
  return times;
}

}

// Tests of the xx316 boards of the simulator: the calibration's flash page
// layout, the 12-bit packing, and raw events whose offsets and cell timing,
// once corrected with the tables read back from the flash, give the pulse
// back.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>
#include "VELKDigitizer.h"
#include "velksim/model/calibration.h"
#include "velksim/model/eventwriter.h"
#include "velksim/model/flash.h"
#include "velksim/model/velksimcall.h"
#include "velksim/model/velksimcontrol.h"
#include "velksim/model/waveform.h"

namespace {

using velksim::invoke;
using velksim::kCells;

// ---- reading the flash page layout, as a client of the flash does ----

struct Tables {
  // Indexed by physical cell of the ring. Rows 0 to 7 are the channels of a group and row 8 is its
  // trigger channel.
  std::array<std::array<int, kCells>, 9> cell;
  // Indexed by position in the record, counted from the start cell, not by physical cell.
  std::array<std::array<int, kCells>, 9> sample;
  // A time per cell, not a step: corrected() takes differences of neighbouring entries.
  std::array<float, kCells> time;
};

// Reads a flash byte as two's complement, so 0xFD gives -3.
int8_t signedByte(uint8_t byte)
{
  return static_cast<int8_t>(byte);
}

// Cell offsets of one page: 0x7F takes the escape value at the cursor,
// which runs 256, 258, 260, 262 and round again; an escape value 0 is 127.
std::array<int, 256> cellOffsetsOf(const velksim::FlashPage& page)
{
  std::array<int, 256> values;
  uint32_t cursor = 256;
  for (uint32_t j = 0; j < 256; ++j) {
    if (page[j] != 0x7F) {
      values[j] = signedByte(page[j]);
      continue;
    }
    // Low byte first. The cast brings the sign back: bytes 0xD4 0xFE make 0xFED4, which is -300.
    const int16_t escape = static_cast<int16_t>(page[cursor] | page[cursor + 1] << 8);
    // An offset of 0 fits a plain byte and needs no escape, so the escape value 0 is free to stand
    // for 127, whose own byte is the marker.
    values[j] = escape == 0 ? 127 : escape;
    cursor = cursor + 2 > 262 ? 256 : cursor + 2;
  }
  return values;
}

// Decodes the tables of one group. pageOf maps a page number to a FlashPage, so the same decoder
// serves a GroupFlash in memory and the pages of an open board.
template <typename PageOf> Tables readTables(uint32_t group, PageOf pageOf)
{
  // Just the low bit of the group picks the base, so groups 0 and 2 use the same page numbers.
  const uint32_t base = (group & 1) ? 3072 : 2048;
  Tables tables;
  for (uint32_t ch = 0; ch < 9; ++ch) {
    for (uint32_t k = 0; k < 4; ++k) {
      // A channel takes four consecutive pages of 256 cells. For group 1, channel 2, cell 700 is k
      // = 2 and j = 188: byte 188 of page 3072 + 8 + 2 = 3082, with the sample offsets 64 pages
      // further on.
      const std::array<int, 256> cells = cellOffsetsOf(pageOf(base + 4 * ch + k));
      const velksim::FlashPage samples = pageOf(base + 64 + 4 * ch + k);
      for (uint32_t j = 0; j < 256; ++j) {
        tables.cell[ch][k * 256 + j] = cells[j];
        // Sample offsets have no escapes: a byte 0x7F here is simply 127.
        tables.sample[ch][k * 256 + j] = signedByte(samples[j]);
      }
    }
  }
  std::vector<uint8_t> block;
  for (uint32_t k = 0; k < 16; ++k) {
    const velksim::FlashPage page = pageOf(base + 160 + k);
    // Just the first 256 bytes of a page carry times; 16 pages give 4096 bytes, the size of 1024
    // floats.
    block.insert(block.end(), page.begin(), page.begin() + 256);
  }
  // The length comes from the block, so the pages gathered above must add up to exactly the size
  // of the time table.
  std::memcpy(tables.time.data(), block.data(), block.size());
  return tables;
}

Tables boardTables(int32_t board, uint32_t group)
{
  return readTables(group, [&](uint32_t page) {
    const std::vector<unsigned char> bytes = velksim::flashPage(board, group, page);
    velksim::FlashPage copy;
    // The source alone bounds this copy, so flashPage must not return more bytes than a FlashPage
    // holds.
    std::copy(bytes.begin(), bytes.end(), copy.begin());
    return copy;
  });
}

TEST(VelksimCalibration, StoredTablesLandWhereThePageLayoutPutsThem)
{
  for (uint32_t group : {0u, 1u, 2u, 3u}) {
    const velksim::GroupCalibration calibration = velksim::makeCalibration(1000 + group);
    velksim::GroupFlash flash;
    velksim::storeCalibration(calibration, group, flash);
    // Reads back with the decoder of this file rather than library code, so an error in
    // storeCalibration's layout can't cancel itself out.
    const Tables tables = readTables(group, [&](uint32_t page) { return flash.page(page); });
    for (uint32_t ch = 0; ch < 9; ++ch) {
      for (uint32_t cell = 0; cell < kCells; ++cell) {
        ASSERT_EQ(calibration.cellOffsets[ch][cell], tables.cell[ch][cell]) << group << " " << ch << " " << cell;
        ASSERT_EQ(calibration.sampleOffsets[ch][cell], tables.sample[ch][cell]) << group << " " << ch << " " << cell;
      }
    }
    for (uint32_t cell = 0; cell < kCells; ++cell) {
      ASSERT_EQ(calibration.timeOffsets[cell], tables.time[cell]) << group << " " << cell;
    }
    const uint32_t other = (group & 1) ? 2048 : 3072;
    EXPECT_EQ(velksim::FlashPage().size(), flash.page(other).size());
    EXPECT_EQ(0xFF, flash.page(other)[0]) << "the other base's pages stay erased";
  }
}

TEST(VelksimCalibration, TablesNeedTheEscapesAndKeepCellTimesIncreasing)
{
  const velksim::GroupCalibration calibration = velksim::makeCalibration(7);
  int wide = 0;
  int exactly127 = 0;
  for (const auto& channel : calibration.cellOffsets) {
    // Counts the values that don't fit a signed byte. 127 does fit but collides with the marker,
    // so it is counted apart.
    wide += int(std::count_if(channel.begin(), channel.end(), [](int16_t v) { return v < -128 || v > 127; }));
    exactly127 += int(std::count(channel.begin(), channel.end(), int16_t(127)));
  }
  EXPECT_GT(wide, 0);
  EXPECT_GT(exactly127, 0);
  for (uint32_t cell = 1; cell < kCells; ++cell) {
    // corrected() takes a step that isn't positive for the wrap of the ring, so the times must
    // rise strictly from cell to cell.
    ASSERT_GT(calibration.timeOffsets[cell], calibration.timeOffsets[cell - 1]) << cell;
  }
  // Keeps the step from the last cell back to cell 0 positive once the ring period is added.
  EXPECT_LT(calibration.timeOffsets[kCells - 1] - calibration.timeOffsets[0], velksim::kRingPeriod);
}

TEST(VelksimCalibration, CellOffsetPageEscapes)
{
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, int16_t>> outliers;
    bool encodes;
    std::vector<int16_t> escapes;
  } cases[] = {
    {"one wide value takes the first escape", {{5, 300}}, true, {300}},
    {"the next takes byte 258", {{5, 300}, {9, -300}}, true, {300, -300}},
    {"127 is the escape value 0", {{0, 127}}, true, {0}},
    {"a fifth escape reuses byte 256", {{1, 200}, {2, 201}, {3, 202}, {4, 203}, {5, 200}}, true,
     {200, 201, 202, 203}},
    {"a fifth that differs cannot be stored", {{1, 200}, {2, 201}, {3, 202}, {4, 203}, {5, 204}}, false, {}},
  };
  for (const auto& c : cases) {
    // The filler -3 is stored as a plain byte. No case puts an outlier at index 10, which lets the
    // last check look for 0xFD there.
    std::vector<int16_t> offsets(256, -3);
    for (const auto& outlier : c.outliers) {
      offsets[outlier.first] = outlier.second;
    }
    velksim::FlashPage page;
    ASSERT_EQ(c.encodes, velksim::encodeCellOffsetPage(offsets.data(), page)) << c.what;
    if (!c.encodes) {
      continue;
    }
    const std::array<int, 256> decoded = cellOffsetsOf(page);
    EXPECT_TRUE(std::equal(offsets.begin(), offsets.end(), decoded.begin())) << c.what;
    for (size_t slot = 0; slot < c.escapes.size(); ++slot) {
      // Looks at the escape bytes directly, so the slot order is checked apart from the decoder's
      // cursor.
      EXPECT_EQ(c.escapes[slot], int16_t(page[256 + 2 * slot] | page[257 + 2 * slot] << 8)) << c.what;
    }
    EXPECT_EQ(0xFD, page[10]) << c.what;
  }
}

TEST(VelksimCalibration, Pack12FollowsTheRunsOfThreeWords)
{
  const std::vector<uint16_t> values = {0xABC, 0x123, 0xF0E, 0x456, 0x789, 0x5A1, 0xCDE, 0x0F1};
  uint32_t words[3];
  velksim::pack12(values, words, 3);
  const uint32_t a = words[0], b = words[1], c = words[2];
  // Eight 12-bit values fill 96 bits, low bits first, and two of them straddle words. 0xF0E leaves
  // 0x0E in the top byte of a and 0xF in the low nibble of b; 0x5A1 leaves 1 at the top of b and
  // 0x5A in the low byte of c.
  const std::vector<uint32_t> unpacked = {
    a & 0xFFF, a >> 12 & 0xFFF, (a >> 24) | (b & 0xF) << 8, b >> 4 & 0xFFF,
    b >> 16 & 0xFFF, (b >> 28) | (c & 0xFF) << 4, c >> 8 & 0xFFF, c >> 20 & 0xFFF,
  };
  EXPECT_EQ(std::vector<uint32_t>(values.begin(), values.end()), unpacked);
}

// ---- raw events ----

struct RawGroup {
  uint32_t channelWords;
  // 0 when the group word's trigger flag is clear; samples[8] is then empty.
  uint32_t triggerWords;
  uint32_t startCell;
  uint32_t timeTag;
  std::array<std::vector<int>, 9> samples;
};

struct RawEvent {
  // Size of the whole event in words, its four header words included.
  uint32_t words;
  uint32_t groupMask;
  // Empty for a group whose bit is clear in groupMask.
  std::array<std::optional<RawGroup>, 4> groups;
};

std::vector<int> unpack12(const uint32_t* words, size_t count, size_t samples)
{
  std::vector<int> values;
  // Also stops when the next value would run past the last word, so the result can be shorter than
  // asked.
  for (size_t i = 0; i < samples && (12 * i + 12) <= 32 * count; ++i) {
    const size_t bit = 12 * i;
    // Two words side by side cover a value that crosses a boundary: value 2 starts at bit 24 and
    // takes 8 bits from this word and 4 from the next. In the last word the loop condition has
    // already ruled out a crossing.
    uint64_t pair = words[bit / 32];
    if (bit / 32 + 1 < count) {
      pair |= uint64_t(words[bit / 32 + 1]) << 32;
    }
    values.push_back(int(pair >> (bit % 32) & 0xFFF));
  }
  return values;
}

// Walks the events by the size in their first word. Groups follow the header in rising order, and
// a group missing from the mask takes no words at all.
std::vector<RawEvent> parseEvents(const std::vector<uint32_t>& words)
{
  std::vector<RawEvent> events;
  for (size_t at = 0; at < words.size();) {
    RawEvent event{words[at] & 0x0FFFFFFF, words[at + 1] & 0xF, {}};
    size_t pos = at + 4;
    for (uint32_t g = 0; g < 4; ++g) {
      if (!(event.groupMask >> g & 1)) {
        continue;
      }
      const uint32_t groupWord = words[pos++];
      // The trigger channel is one channel against eight, so its size is the channel size divided
      // by 8, which the shift by 3 reads from the same bits: 3072 words give 384.
      RawGroup group{groupWord & 0xFFF, (groupWord >> 12 & 1) ? (groupWord >> 3 & 0x1FF) : 0,
                     groupWord >> 20 & 0x3FF, 0, {}};
      // Three words hold eight samples, one per channel, so 3072 words give 8192 values, 1024 for
      // a channel.
      const std::vector<int> interleaved = unpack12(&words[pos], group.channelWords, 8 * (group.channelWords / 3));
      for (size_t k = 0; k < interleaved.size(); ++k) {
        group.samples[k % 8].push_back(interleaved[k]);
      }
      pos += group.channelWords;
      group.samples[8] = unpack12(&words[pos], group.triggerWords, group.triggerWords * 32 / 12);
      pos += group.triggerWords;
      // The time tag closes the group, after the trigger words if there are any.
      group.timeTag = words[pos++] & 0x3FFFFFFF;
      event.groups[g] = group;
    }
    // The declared size must match the words actually walked, for instance 4 + 2 * (2 + 3072) =
    // 6152 with two groups and no trigger channel.
    EXPECT_EQ(at + event.words, pos);
    events.push_back(event);
    at += event.words;
  }
  return events;
}

// Subtracts the offsets and resamples onto the uniform grid of 0.2 ns, as
// a corrected readout does (without spike removal).
std::vector<double> corrected(const Tables& tables, uint32_t channel, uint32_t startCell, const std::vector<int>& raw)
{
  std::vector<double> x(kCells, 0.0);
  for (size_t k = 0; k < raw.size(); ++k) {
    // The cell offset follows the ring and the sample offset follows the record: with start cell
    // 1000, sample 30 uses cell 6 but sample offset 30. raw must not be longer than kCells.
    x[k] = raw[k] - tables.cell[channel][(startCell + k) % kCells] - tables.sample[channel][k];
  }
  std::vector<double> times(kCells, 0.0);
  for (uint32_t i = 1; i < kCells; ++i) {
    const double d = tables.time[(startCell + i) % kCells] - tables.time[(startCell + i - 1) % kCells];
    // Times count from the first sample. Where the record passes from the last cell to cell 0 the
    // difference is negative, and adding the ring period makes it the true step.
    times[i] = times[i - 1] + d + (d > 0 ? 0.0 : velksim::kRingPeriod);
  }
  // The first sample is replaced by its neighbour, so the start of the result isn't an independent
  // measurement.
  x[0] = x[1];
  std::vector<double> u(kCells);
  u[0] = x[1];
  uint32_t k = 0;
  for (uint32_t j = 1; j < kCells; ++j) {
    const double t = j * velksim::kCellPeriod;
    // Finds the first sample at or after t. As times[0] is 0 and t is positive, k ends at 1 or
    // more and k - 1 is valid. Grid points past the last sample are extrapolated from the last
    // pair.
    while (k < kCells - 1 && times[k] < t) {
      ++k;
    }
    u[j] = x[k - 1] + (x[k] - x[k - 1]) / (times[k] - times[k - 1]) * (t - times[k - 1]);
    // The sample stepped back to lies before t, hence before the next t too, so the loop moves
    // past it again.
    k = k - 1;
  }
  return u;
}

class VelksimXX316 : public ::testing::Test
{
protected:
  void SetUp() override
  {
    velksim::reset();
    velksim::selectProfile("vme316");
    ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_Open", {0, 0, 0, 0u, &board}));
    // With noise, spreads and jitter at zero, the expected samples can be computed from the signal
    // alone.
    signal.noise = 0.0;
    signal.amplitudeSpread = signal.baselineSpread = signal.jitter = 0.0;
    signal.rise = 4.0;
    signal.decay = 30.0;
    signal.amplitude = 800.0;
    velksim::setBoardSignal(board, signal);
  }
  void TearDown() override { velksim::reset(); }

  void call(const char* operation)
  {
    // A failed ASSERT leaves just this helper; the calling test runs on.
    ASSERT_EQ(VELK_Success, invoke(operation, {board}));
  }

  std::vector<uint32_t> transfer()
  {
    char* buffer = nullptr;
    uint32_t size = 0;
    uint32_t bytes = 0;
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_AllocateReadBuffer", {board, &buffer, &size}));
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_TransferData", {board, 0, buffer, &bytes}));
    std::vector<uint32_t> words(bytes / 4);
    // Copied out before the buffer is released, so the words outlive it.
    std::memcpy(words.data(), buffer, 4 * words.size());
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseReadBuffer", {&buffer}));
    return words;
  }

  // Sends the triggers first and reads them all in one transfer; the tests expect one event per
  // trigger from it.
  std::vector<RawEvent> acquire(int triggers)
  {
    call("VELK_DGTZ_StartAcquisition");
    for (int i = 0; i < triggers; ++i) {
      call("VELK_DGTZ_Trigger");
    }
    return parseEvents(transfer());
  }

  int32_t board = -1;
  // The fixture's own copy: after changing it, a test must call setBoardSignal again before it
  // acquires.
  velksim::Signal signal;
};

TEST_F(VelksimXX316, EventsCarryTheEnabledGroupsWithAMovingStartCell)
{
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetGroupEnables", {board, 0x5u}));
  const std::vector<RawEvent> events = acquire(3);
  ASSERT_EQ(3u, events.size());
  std::vector<uint32_t> startCells;
  uint32_t lastTag = 0;
  for (const RawEvent& event : events) {
    EXPECT_EQ(0x5u, event.groupMask);
    EXPECT_EQ(4u + 2 * (2 + 3072), event.words);
    for (uint32_t g : {0u, 2u}) {
      ASSERT_TRUE(event.groups[g]);
      EXPECT_EQ(3072u, event.groups[g]->channelWords);
      EXPECT_EQ(0u, event.groups[g]->triggerWords);
      EXPECT_EQ(1024u, event.groups[g]->samples[0].size());
      EXPECT_TRUE(event.groups[g]->samples[8].empty());
    }
    EXPECT_EQ(event.groups[0]->timeTag, event.groups[2]->timeTag);
    // Equal tags are allowed; they just may not run backwards.
    EXPECT_GE(event.groups[0]->timeTag, lastTag);
    lastTag = event.groups[0]->timeTag;
    EXPECT_NE(event.groups[0]->startCell, event.groups[2]->startCell);
    startCells.push_back(event.groups[0]->startCell);
  }
  // A count of 3 would mean that all three events began at the same cell.
  EXPECT_NE(std::count(startCells.begin(), startCells.end(), startCells[0]), 3) << "the start cell moves";
}

TEST_F(VelksimXX316, RecordLengthBelowTheRingShortensTheGroups)
{
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetRecordLength", {board, 512u, 0}));
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetGroupEnables", {board, 0x8u}));
  signal.triggerChannel = true;
  velksim::setBoardSignal(board, signal);
  const std::vector<RawEvent> events = acquire(1);
  ASSERT_EQ(1u, events.size());
  ASSERT_TRUE(events[0].groups[3]);
  // 8 channels of 512 samples at 12 bits are 49152 bits, or 1536 words; the trigger channel takes
  // an eighth, 192.
  EXPECT_EQ(1536u, events[0].groups[3]->channelWords);
  EXPECT_EQ(192u, events[0].groups[3]->triggerWords);
  EXPECT_EQ(512u, events[0].groups[3]->samples[8].size());
}

// The raw samples are far from the pulse; corrected with the tables read
// from the flash they give it back within the interpolation error (small for
// a smooth pulse).
TEST_F(VelksimXX316, CorrectedSamplesGiveThePulseBack)
{
  signal.shape = velksim::PulseShape::Gaussian;
  signal.triggerChannel = true;
  velksim::setBoardSignal(board, signal);
  const std::vector<RawEvent> events = acquire(2);
  ASSERT_EQ(2u, events.size());
  // Scales 0x8000 from the 16-bit range to 12-bit counts, about 2047.5.
  const double baseline = 0x8000 * 4095.0 / 0xFFFF;
  // The pulse is expected to start halfway through the record, at sample 512.
  const double onset = 1024 * 0.5;
  for (const RawEvent& event : events) {
    for (uint32_t g = 0; g < 4; ++g) {
      ASSERT_TRUE(event.groups[g]);
      const RawGroup& group = *event.groups[g];
      EXPECT_EQ(384u, group.triggerWords);
      const Tables tables = boardTables(board, g);
      for (uint32_t ch = 0; ch < 9; ++ch) {
        ASSERT_EQ(1024u, group.samples[ch].size());
        const std::vector<double> u = corrected(tables, ch, group.startCell, group.samples[ch]);
        double rawError = 0;
        double error = 0;
        // Leaves out two samples at both ends, where corrected() copies a neighbour or may
        // extrapolate.
        for (uint32_t j = 2; j < kCells - 2; ++j) {
          const double ideal = baseline + (ch < 8 ? velksim::pulseAt(signal, j - onset)
                                                  : velksim::triggerPulseAt(j - onset));
          rawError = std::max(rawError, std::abs(group.samples[ch][j] - ideal));
          error = std::max(error, std::abs(u[j] - ideal));
        }
        // Shows that the offsets and timing really distort the raw data; without this the bound on
        // the corrected error would prove little.
        EXPECT_GT(rawError, 100.0) << g << " " << ch;
        EXPECT_LT(error, 6.0) << g << " " << ch;
      }
    }
  }
}

}

// Tests of the corrections of a decoded "xx316" group: offsets by cell and
// by position round the ring, sample times and the turn of the ring,
// removal of the spikes common to all eight channels, the trigger channel,
// and bounds whatever the counts.
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "x316/x316correction.h"

namespace {

// A group whose channels live in one block with guard samples before and
// after each channel's 1024, so that a stray access shows.
class TestGroup
{
public:
  static constexpr std::size_t kGuard = 8;
  static constexpr float kGuardValue = -12345.0f;
  static constexpr std::size_t kStride = kX316Cells + 2 * kGuard;

  TestGroup(uint32_t count, uint32_t triggerCount, uint16_t startCell = 0)
    : m_Block(kX316GroupChannels * kStride, kGuardValue)
  {
    record.startCell = startCell;
    record.timeTag = 0;
    for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
      record.samples[ch] = m_Block.data() + ch * kStride + kGuard;
      record.sampleCount[ch] = ch == kX316TriggerChannel ? triggerCount : count;
      std::fill(record.samples[ch], record.samples[ch] + kX316Cells, 0.0f);
    }
  }

  void fill(std::size_t channel, float value)
  {
    std::fill(record.samples[channel], record.samples[channel] + kX316Cells, value);
  }

  bool guardsIntact() const
  {
    for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
      const float* start = m_Block.data() + ch * kStride;
      for (std::size_t i = 0; i < kGuard; ++i) {
        if (start[i] != kGuardValue || start[kGuard + kX316Cells + i] != kGuardValue) {
          return false;
        }
      }
    }
    return true;
  }

  float* operator[](std::size_t channel) { return record.samples[channel]; }

  GroupRecord record;

private:
  std::vector<float> m_Block;
};

// A table whose cell times are 0.2 apart from cell 0 on, so resampling
// returns the samples (up to rounding).
std::unique_ptr<CorrectionTable> evenTimes()
{
  auto table = std::make_unique<CorrectionTable>();
  *table = CorrectionTable{};
  for (std::size_t cell = 0; cell < kX316Cells; ++cell) {
    table->timeOffsets[cell] = 0.2f * static_cast<float>(cell);
  }
  return table;
}

const float kRounding = 1e-2f;

TEST(X316Correction, OffsetsFollowTheStartCellRoundTheRing)
{
  // With start cell 1000, sample 30 lies in cell 6; its position offset is
  // the one of position 30. Only channel 0 carries the offsets, so no
  // spike repair (which needs all eight channels) touches the dip.
  auto table = evenTimes();
  table->cellOffsets[0][6] = 50;
  table->cellOffsets[0][30] = 1000;  // the cell that position 30 would use without the start cell
  table->sampleOffsets[0][30] = -7;
  table->cellOffsets[3][1000] = 20;  // position 0 of channel 3
  TestGroup group(1024, 0, 1000);
  for (std::size_t ch = 0; ch < 8; ++ch) {
    group.fill(ch, 500.0f);
  }
  correctGroup(*table, 0, group.record);
  EXPECT_NEAR(457.0f, group[0][30], kRounding);
  EXPECT_NEAR(500.0f, group[0][29], kRounding);
  EXPECT_NEAR(500.0f, group[0][31], kRounding);
  // Position 0 is replaced by position 1 before resampling.
  EXPECT_NEAR(500.0f, group[3][0], kRounding);
  EXPECT_TRUE(group.guardsIntact());
}

TEST(X316Correction, EqualNeighbouringTimesAddATurnOfTheRing)
{
  // All cells at the same time: every step is a full turn of 204.8, so
  // every grid point up to 204.6 lies between samples 0 and 1, which are
  // equal after the first sample is replaced: the channel becomes x[1].
  auto table = std::make_unique<CorrectionTable>();
  *table = CorrectionTable{};
  TestGroup group(1024, 0, 77);
  for (std::size_t i = 0; i < kX316Cells; ++i) {
    group[2][i] = static_cast<float>(10 * i % 25);
  }
  const float second = group[2][1];
  correctGroup(*table, 0, group.record);
  for (std::size_t i = 0; i < kX316Cells; ++i) {
    ASSERT_EQ(second, group[2][i]) << i;
  }
}

TEST(X316Correction, OneRepeatedTimeStretchesOneStep)
{
  // Cells 4 and 5 (from start cell 0) share a time: sample 5 lies a turn
  // after sample 4, so grid points from 0.8 on interpolate between them.
  auto table = evenTimes();
  table->timeOffsets[5] = table->timeOffsets[4];
  TestGroup group(1024, 0);
  for (std::size_t i = 0; i < kX316Cells; ++i) {
    group[1][i] = static_cast<float>(i);
  }
  correctGroup(*table, 0, group.record);
  EXPECT_NEAR(3.0f, group[1][3], kRounding);
  EXPECT_NEAR(4.0f, group[1][4], kRounding);
  // Grid point 5 (t = 1.0) is 0.2 into a step of 204.8 from 4 to 5.
  EXPECT_NEAR(4.0f + 0.2f / 204.8f, group[1][5], 1e-3f);
  EXPECT_NEAR(4.0f + 100 * 0.2f / 204.8f, group[1][104], 1e-3f);
}

struct Dip
{
  std::size_t position;
  std::vector<float> before;  // samples from position - 1 on
  std::vector<float> after;   // the same samples once repaired
};

// A dip at position i of 40 below its neighbours on the given channels.
void addDip(TestGroup& group, const Dip& dip, std::size_t channels)
{
  for (std::size_t ch = 0; ch < channels; ++ch) {
    for (std::size_t k = 0; k < dip.before.size(); ++k) {
      group[ch][dip.position - 1 + k] = dip.before[k];
    }
  }
}

TEST(X316Correction, SpikesOnAllEightChannelsAreRepaired)
{
  const std::vector<Dip> dips = {
    // Single-sample dip: its neighbours' mean.
    {500, {100, 40, 100}, {100, 100, 100}},
    // Two-sample dip: both take the mean of the samples around them.
    {500, {100, 40, 60, 120}, {100, 110, 110, 120}},
    // Dip at the last sample: it takes the one before.
    {1023, {100, 40}, {100, 100}},
    // Dip at the last but one: both last samples take the one before it.
    {1022, {100, 40, 60}, {100, 100, 100}},
    // Dip at position 1 rising at 2: samples 0 and 1 take sample 2.
    {1, {100, 40, 100}, {100, 100, 100}},
  };
  for (const Dip& dip : dips) {
    for (std::size_t dipped : {8u, 7u}) {
      auto table = evenTimes();
      TestGroup group(1024, 1024);
      for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
        group.fill(ch, 100.0f);
      }
      addDip(group, dip, dipped);
      // The trigger channel follows the repair but never votes.
      for (std::size_t k = 0; k < dip.before.size(); ++k) {
        group[kX316TriggerChannel][dip.position - 1 + k] = dip.before[k];
      }
      correctGroup(*table, 0, group.record);
      const std::vector<float>& expected = dipped == 8 ? dip.after : dip.before;
      for (std::size_t k = 0; k < dip.before.size(); ++k) {
        const std::size_t i = dip.position - 1 + k;
        if (i == 0) {
          continue;  // position 0 always becomes position 1
        }
        EXPECT_NEAR(expected[k], group[0][i], kRounding) << dip.position << " " << dipped << " " << i;
        EXPECT_NEAR(expected[k], group[kX316TriggerChannel][i], kRounding) << dip.position << " " << i;
      }
      EXPECT_NEAR(dipped == 8 ? dip.after[0] : 100.0f, group[7][dip.position - 1], kRounding);
    }
  }
}

TEST(X316Correction, ARepairCanMakeTheNextPositionsDip)
{
  // Positions are looked at in order, each on the samples as the repairs
  // before it left them: a repair at 500 can leave a dip at 501 or 502
  // that the samples as they came did not show.
  const std::vector<Dip> cascades = {
    // 500 takes (200 + 400) / 2 = 300, which leaves 501 (200) a dip
    // between 300 and 300.
    {500, {400, 100, 200, 300, 300}, {400, 300, 300, 300, 300}},
    // 500 and 501 take (200 + 300) / 2 = 250, which leaves 502 (200) a dip
    // between 250 and 300.
    {500, {300, 100, 100, 200, 300}, {300, 250, 250, 275, 300}},
  };
  for (const Dip& cascade : cascades) {
    auto table = evenTimes();
    TestGroup group(1024, 0);
    for (std::size_t ch = 0; ch < 8; ++ch) {
      group.fill(ch, 300.0f);
    }
    addDip(group, cascade, 8);
    correctGroup(*table, 0, group.record);
    for (std::size_t k = 0; k < cascade.after.size(); ++k) {
      EXPECT_NEAR(cascade.after[k], group[4][cascade.position - 1 + k], kRounding) << k;
    }
  }
}

TEST(X316Correction, TriggerChannelNeitherCausesNorPreventsARepair)
{
  auto table = evenTimes();
  TestGroup group(1024, 1024);
  for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
    group.fill(ch, 100.0f);
  }
  group[kX316TriggerChannel][300] = 40.0f;  // a dip on the trigger channel alone
  correctGroup(*table, 0, group.record);
  EXPECT_NEAR(40.0f, group[kX316TriggerChannel][300], kRounding);
}

TEST(X316Correction, TriggerChannelWithoutSamplesIsLeftAlone)
{
  auto table = std::make_unique<CorrectionTable>();
  *table = CorrectionTable{};
  for (uint32_t triggerCount : {0u, 1024u}) {
    TestGroup group(1024, triggerCount);
    for (std::size_t i = 0; i < kX316Cells; ++i) {
      group[kX316TriggerChannel][i] = static_cast<float>(i);
    }
    correctGroup(*table, 0, group.record);
    // Resampled with equal times, every sample becomes sample 1.
    EXPECT_EQ(triggerCount ? 1.0f : 1000.0f, group[kX316TriggerChannel][1000]) << triggerCount;
  }
}

TEST(X316Correction, NoAccessOutsideTheArraysWhateverTheCounts)
{
  // Counts above the array, of one or two samples, and unequal between
  // channels; dips everywhere so that every repair path runs.
  const uint32_t counts[][2] = {{1024, 1}, {1024, 2}, {2, 1024}, {3, 3}, {5000, 7000}, {1023, 1025}};
  for (const auto& count : counts) {
    auto table = evenTimes();
    TestGroup group(count[0], count[1], 1023);
    for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
      for (std::size_t i = 0; i < kX316Cells; ++i) {
        group[ch][i] = i % 2 ? 0.0f : 100.0f;
      }
    }
    group.record.sampleCount[3] = 1;
    correctGroup(*table, 0, group.record);
    EXPECT_TRUE(group.guardsIntact()) << count[0] << " " << count[1];
  }
}

}

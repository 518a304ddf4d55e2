// Compares the "xx316" unpacking with the bit layout read one bit at a
// time, and the "xx316" corrections (in place and into other arrays), bit
// for bit, with a plain transcription of their definition (every position looked at, every time searched for,
// every sample gathered), on generated groups: pulses, noise, dips common
// to all channels and repairs that make the next positions dip, counts
// from 0 past the array, and calibrations whose cell times lie on the grid,
// a little or far off it, repeat, wrap or are not numbers. The corrections
// take shortcuts where the data allow; this is where a shortcut that
// changes a result shows (or, under a sanitizer, one that reads outside a
// channel's array). The corrections built for processors with AVX2
// and fused multiply-add are compared with the portable build the same way.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>
#include "tests/unit/x316builder.h"
#include "x316/x316correctionbuilds.h"
#include "x316/x316plaincorrection.h"

namespace {

constexpr long kCells = static_cast<long>(kX316Cells);

// ---- generated groups and calibrations ---------------------------------

class Generator
{
public:
  explicit Generator(uint32_t seed) : m_Random(seed) {}
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(m_Random() % n); }
  // Uniform in [low, high), from the generator's bits alone.
  float between(float low, float high) { return low + (high - low) * static_cast<float>(m_Random() >> 8) / 16777216.0f; }

private:
  std::mt19937 m_Random;
};

// Cell times near the grid; on it but for one to three stray cells; on it
// with the cells from one on shifted by a turn of the ring and a little
// (so that the sample times step back or forward by up to two periods
// there and stay near the grid after); jittered by more than half a
// period; repeating every 100 cells; all equal; with some not numbers;
// drifting smoothly off the grid round the ring, as a real board's do, by
// up to a period or so, several periods, or more than the corrections'
// window reaches (so that samples lie that far from their grid points).
enum class Times { NearGrid, OnGridWithStrays, Stepped, Jittered, Repeating, Equal, NotNumbers, Drifting };

// A calibration of the kind; `marked` receives the cell of its stray or
// step (a random cell for the other kinds).
std::unique_ptr<CorrectionTable> makeTable(Generator& random, Times kind, std::size_t& marked)
{
  auto table = std::make_unique<CorrectionTable>();
  for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
    const float level = random.between(-25.0f, 25.0f);
    for (std::size_t cell = 0; cell < kX316Cells; ++cell) {
      table->cellOffsets[ch][cell] = static_cast<int16_t>(level + random.between(-30.0f, 30.0f));
      table->sampleOffsets[ch][cell] = static_cast<int8_t>(random.between(-4.0f, 10.0f));
    }
    table->cellOffsets[ch][random.below(kX316Cells)] = 451;
  }
  static const float steps[] = {-0.45f, -0.25f, -0.1f, 0.1f, 0.25f, 0.45f};
  const std::size_t stepCell = random.below(kX316Cells);
  marked = stepCell;
  const float step = steps[random.below(sizeof steps / sizeof steps[0])] - 204.8f;
  static const float drifts[] = {0.15f, 0.6f, 1.2f, 3.0f, 12.0f};
  const float drift = drifts[random.below(sizeof drifts / sizeof drifts[0])];
  const float phase = random.between(0.0f, 6.3f);
  static const float strays[] = {0.1f, -0.1f, 0.15f, -0.15f, 0.21f, -0.21f, 0.25f, -0.25f, 0.3f, -0.3f, 1.0f, -1.0f, 300.0f, -300.0f};
  for (std::size_t cell = 0; cell < kX316Cells; ++cell) {
    const float grid = 0.2f * static_cast<float>(cell);
    switch (kind) {
    case Times::NearGrid: table->timeOffsets[cell] = grid + random.between(-0.04f, 0.04f); break;
    case Times::OnGridWithStrays: table->timeOffsets[cell] = grid; break;
    case Times::Stepped: table->timeOffsets[cell] = cell < stepCell ? grid : grid + step; break;
    case Times::Jittered: table->timeOffsets[cell] = grid + random.between(-0.12f, 0.12f); break;
    case Times::Repeating: table->timeOffsets[cell] = 0.2f * static_cast<float>(cell % 100); break;
    case Times::Equal: table->timeOffsets[cell] = 3.0f; break;
    case Times::Drifting: {
      const float angle = 6.2831853f * static_cast<float>(cell) / 1024.0f;
      table->timeOffsets[cell] = grid + drift * std::sin(angle + phase) + 0.4f * drift * std::sin(3.0f * angle) +
                                 random.between(-0.03f, 0.03f);
      break;
    }
    case Times::NotNumbers:
      table->timeOffsets[cell] = cell % 97 == 5 ? std::numeric_limits<float>::quiet_NaN()
                               : cell % 101 == 7 ? std::numeric_limits<float>::infinity() : grid;
      break;
    }
  }
  if (kind == Times::OnGridWithStrays) {
    for (uint32_t n = 1 + random.below(3); n > 0; --n) {
      marked = random.below(kX316Cells);
      table->timeOffsets[marked] += strays[random.below(sizeof strays / sizeof strays[0])];
    }
  }
  return table;
}

// Samples as the board digitises them: baseline, pulse and noise per
// channel, then dips on all eight channels (single, double, at the ends)
// and patterns whose repair makes the next one or two positions dip.
void fillSamples(Generator& random, std::vector<float>& samples)
{
  for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
    const float centre = random.between(100.0f, 900.0f);
    for (std::size_t i = 0; i < kX316Cells; ++i) {
      const float d = (static_cast<float>(i) - centre) / 8.0f;
      samples[ch * kX316Cells + i] =
        std::floor(2000.0f + 40.0f * ch + 800.0f * std::exp(-d * d / 2) + random.between(0.0f, 40.0f));
    }
  }
  static const float patterns[][5] = {
    {3000, 1000, 3000, 3000, 3000}, {3000, 1000, 1000, 3000, 3000},
    {4000, 1000, 2000, 3000, 3000}, {3000, 1000, 1000, 2000, 3000}};
  for (uint32_t n = random.below(40); n > 0; --n) {
    const float* pattern = patterns[random.below(4)];
    const std::size_t first = random.below(kX316Cells - 5);
    for (std::size_t ch = 0; ch < 8; ++ch) {
      std::copy(pattern, pattern + 5, &samples[ch * kX316Cells + first]);
    }
  }
  for (std::size_t position : {1u, 2u, 1021u, 1022u, 1023u}) {
    if (random.below(4) == 0) {
      for (std::size_t ch = 0; ch < 8; ++ch) {
        samples[ch * kX316Cells + position] = 1000.0f;
      }
    }
  }
}

GroupRecord recordOf(std::vector<float>& samples, uint32_t count, uint32_t triggerCount, uint16_t startCell)
{
  GroupRecord group{};
  for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
    group.samples[ch] = &samples[ch * kX316Cells];
    group.sampleCount[ch] = ch == kX316TriggerChannel ? triggerCount : count;
  }
  group.startCell = startCell;
  return group;
}

// Value `index` of a little-endian stream of 12-bit values in words.
uint32_t twelveBitsAt(const std::vector<uint32_t>& words, std::size_t index)
{
  uint32_t value = 0;
  for (std::size_t bit = 0; bit < 12; ++bit) {
    const std::size_t at = 12 * index + bit;
    value |= (words[at / 32] >> (at % 32) & 1u) << bit;
  }
  return value;
}

TEST(X316Oracle, UnpackingEqualsTheBitLayout)
{
  // Random words in groups of every run count from 1 to 40 and some up to
  // 1024, with trigger data: channel ch of run r is value 8r + ch of the
  // channel words, trigger sample s value s of the trigger words.
  Generator random(4096);
  std::vector<uint32_t> runCounts;
  for (uint32_t runs = 1; runs <= 40; ++runs) {
    runCounts.push_back(runs);
  }
  for (uint32_t runs : {255u, 511u, 1021u, 1022u, 1023u, 1024u}) {
    runCounts.push_back(runs);
  }
  X316Event event;
  for (uint32_t runs : runCounts) {
    const uint32_t channelWords = 3 * runs;
    const uint32_t triggerWords = channelWords >> 3 & 0x1FF;
    std::vector<uint32_t> words{0, 1, 0, 0, channelWords | 0x1000 | (runs % 1024) << 20};
    for (uint32_t i = 0; i < channelWords + triggerWords; ++i) {
      words.push_back(static_cast<uint32_t>(random.below(65536)) << 16 | random.below(65536));
    }
    words.push_back(runs);
    words[0] = static_cast<uint32_t>(words.size());
    const std::vector<unsigned char> bytes = x316test::bytesOf(words);
    decodeX316Event(bytes.data(), words[0], event);
    const GroupRecord& group = event.groups[0];
    const std::vector<uint32_t> channels(words.begin() + 5, words.begin() + 5 + channelWords);
    const std::vector<uint32_t> trigger(words.begin() + 5 + channelWords, words.end() - 1);
    for (std::size_t ch = 0; ch < 8; ++ch) {
      ASSERT_EQ(runs, group.sampleCount[ch]);
      for (uint32_t r = 0; r < runs; ++r) {
        ASSERT_EQ(static_cast<float>(twelveBitsAt(channels, 8 * r + ch)), group.samples[ch][r]) << runs << " " << ch << " " << r;
      }
    }
    const uint32_t triggerCount = 32 * triggerWords / 12;
    ASSERT_EQ(triggerCount, group.sampleCount[kX316TriggerChannel]) << runs;
    for (uint32_t i = 0; i < triggerCount; ++i) {
      ASSERT_EQ(static_cast<float>(twelveBitsAt(trigger, i)), group.samples[kX316TriggerChannel][i]) << runs << " " << i;
    }
  }
}

#ifdef ACQBRIDGE_X316_AVX2
// The build for processors with AVX2 and fused multiply-add, which the
// corrections choose where the processor has them, gives the portable
// build's bits: contraction is off, so neither fuses a multiply and an add.
TEST(X316Oracle, TheAvx2BuildWithFusedMultiplyAddEqualsThePortableBuildBitForBit)
{
  if (!x316ProcessorHasAvx2()) {
    GTEST_SKIP() << "this processor has no AVX2 or no fused multiply-add";
  }
  Generator random(31337);
  const Times kinds[] = {Times::NearGrid, Times::Drifting, Times::NearGrid, Times::OnGridWithStrays,
                         Times::Stepped, Times::Jittered, Times::Repeating, Times::NotNumbers};
  long compared = 0;
  long differing = 0;
  float largest = 0.0f;
  for (int round = 0; round < 2000; ++round) {
    std::size_t marked = 0;
    const auto table = makeTable(random, kinds[round % 8], marked);
    std::vector<float> raw(kX316GroupChannels * kX316Cells);
    fillSamples(random, raw);
    const uint32_t triggerCount = round % 3 == 0 ? 0 : 1024;
    const uint16_t startCell = static_cast<uint16_t>(random.below(kX316Cells));
    std::vector<float> outputs[2];
    for (int build = 0; build < 2; ++build) {
      std::vector<float> samples = raw;
      GroupRecord group = recordOf(samples, 1024, triggerCount, startCell);
      outputs[build].assign(kX316GroupChannels * kX316Cells, 0.0f);
      float* corrected[kX316GroupChannels];
      for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
        corrected[ch] = &outputs[build][ch * kX316Cells];
      }
      (build == 0 ? x316_portable::correctGroupInto : x316_avx2::correctGroupInto)(*table, 0, group, corrected);
    }
    for (std::size_t i = 0; i < outputs[0].size(); ++i, ++compared) {
      if (std::memcmp(&outputs[0][i], &outputs[1][i], sizeof(float)) != 0) {
        ++differing;
        largest = std::max(largest, std::fabs(outputs[0][i] - outputs[1][i]));
      }
    }
  }
  EXPECT_EQ(0, differing) << "of " << compared << " samples, up to " << largest << " apart";
  EXPECT_EQ(2000L * 9 * 1024, compared);
}
#endif

// Each channel in an array of its own, exactly kX316Cells long, so that a
// sanitizer's build reports a read outside one, which a shortcut could make
// without changing a result (a sample loaded and then not chosen): every
// kind of calibration, from start cells round the ring.
TEST(X316Oracle, CorrectionsReadNothingOutsideTheChannelArrays)
{
  Generator random(7919);
  const Times kinds[] = {Times::NearGrid, Times::OnGridWithStrays, Times::Stepped, Times::Jittered,
                         Times::Repeating, Times::Equal, Times::NotNumbers, Times::Drifting};
  int compared = 0;
  for (Times kind : kinds) {
    for (uint32_t startCell = 0; startCell < kX316Cells; startCell += 61) {
      std::size_t marked = 0;
      const auto table = makeTable(random, kind, marked);
      std::vector<float> plain(kX316GroupChannels * kX316Cells);
      fillSamples(random, plain);
      std::vector<std::vector<float>> channels;
      std::vector<std::vector<float>> outputs(kX316GroupChannels, std::vector<float>(kX316Cells));
      GroupRecord group{};
      float* corrected[kX316GroupChannels];
      for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
        channels.emplace_back(plain.begin() + ch * kX316Cells, plain.begin() + (ch + 1) * kX316Cells);
        group.samples[ch] = channels[ch].data();
        group.sampleCount[ch] = 1024;
        corrected[ch] = outputs[ch].data();
      }
      group.startCell = static_cast<uint16_t>(startCell);
      GroupRecord plainGroup = recordOf(plain, 1024, 1024, static_cast<uint16_t>(startCell));
      correctGroupInto(*table, 0, group, corrected);
      plainCorrection(*table, plainGroup);
      for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
        ASSERT_EQ(0, std::memcmp(outputs[ch].data(), &plain[ch * kX316Cells], kX316Cells * sizeof(float)))
          << "kind " << static_cast<int>(kind) << " start " << startCell << " channel " << ch;
      }
      ++compared;
    }
  }
  EXPECT_EQ(8 * 17, compared);
}

TEST(X316Oracle, CorrectionsEqualTheirPlainDefinitionBitForBit)
{
  Generator random(20261217);
  const Times kinds[] = {Times::NearGrid, Times::OnGridWithStrays, Times::Stepped, Times::Jittered,
                         Times::Repeating, Times::Equal, Times::NotNumbers, Times::Drifting};
  const uint32_t counts[] = {1024, 1024, 1024, 1023, 1000, 3, 2, 1, 0, 5000};
  int compared = 0;
  for (Times kind : kinds) {
    for (int round = 0; round < 60; ++round) {
      std::size_t marked = 0;
      const auto table = makeTable(random, kind, marked);
      std::vector<float> fast(kX316GroupChannels * kX316Cells);
      fillSamples(random, fast);
      std::vector<float> plain = fast;
      const uint32_t count = counts[random.below(sizeof counts / sizeof counts[0])];
      const uint32_t triggerCount = random.below(3) == 0 ? 0 : count;
      // Half the groups start where the marked cell is sample 1, 2, 1021,
      // 1022 or 1023, where the sampling's ends meet it.
      const uint32_t markedSamples[] = {1, 2, 1021, 1022, 1023};
      const uint16_t startCell = static_cast<uint16_t>(
        random.below(2) ? random.below(kX316Cells)
                        : (marked + kX316Cells - markedSamples[random.below(5)]) % kX316Cells);
      std::vector<float> into = fast;
      std::vector<float> intoCorrected(kX316GroupChannels * kX316Cells, -1.0f);
      GroupRecord fastGroup = recordOf(fast, count, triggerCount, startCell);
      GroupRecord plainGroup = recordOf(plain, count, triggerCount, startCell);
      GroupRecord intoGroup = recordOf(into, count, triggerCount, startCell);
      float* corrected[kX316GroupChannels];
      for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
        corrected[ch] = &intoCorrected[ch * kX316Cells];
      }
      correctGroup(*table, 0, fastGroup);
      correctGroupInto(*table, 0, intoGroup, corrected);
      plainCorrection(*table, plainGroup);
      const std::size_t resampled = (triggerCount != 0 ? 9 : 8) * kX316Cells;
      ASSERT_EQ(0, std::memcmp(intoCorrected.data(), plain.data(), resampled * sizeof(float))) << round;
      for (std::size_t i = 0; i < fast.size(); ++i) {
        ASSERT_EQ(0, std::memcmp(&fast[i], &plain[i], sizeof(float)))
          << "kind " << static_cast<int>(kind) << " round " << round << " channel " << i / kX316Cells
          << " sample " << i % kX316Cells << ": " << fast[i] << " against " << plain[i];
      }
      ++compared;
    }
  }
  EXPECT_EQ(480, compared);
}

}

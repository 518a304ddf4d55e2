// Tests of the "xx316" walk over a transfer and of the unpacking of events:
// event boundaries and refusals, the 12-bit packing, trigger data, group
// words, and the reuse of one decoded event.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <utility>
#include "tests/unit/tclfixture.h"
#include "tests/unit/x316builder.h"
#include "x316/x316event.h"

namespace {

using namespace x316test;

// A group of `runs` runs where channel ch of run r holds 100 * ch + r.
Group rampGroup(uint32_t runs, uint32_t startCell = 0, uint32_t timeTag = 0)
{
  Group group;
  group.startCell = startCell;
  group.timeTag = timeTag;
  for (uint32_t r = 0; r < runs; ++r) {
    Octet run;
    for (uint32_t ch = 0; ch < 8; ++ch) {
      // The values must fit 12 bits: even channel 7 of run 1023 holds 700 + 1023 = 1723, below
      // 4096.
      run[ch] = 100 * ch + r;
    }
    group.runs.push_back(run);
  }
  return group;
}

// Each event the walk finds as {offset, words}.
std::vector<std::pair<std::size_t, uint32_t>> walk(const std::vector<uint32_t>& words, std::size_t byteCount)
{
  std::vector<unsigned char> bytes = bytesOf(words);
  // Only ever lengthens the buffer, so every byte the count promises can be read. A count below
  // the words' own size still cuts the transfer short, because the walk is told the count and not
  // the buffer's size.
  bytes.resize(std::max(bytes.size(), byteCount));
  std::vector<std::pair<std::size_t, uint32_t>> events;
  for (const X316EventSpan& span : locateX316Events(bytes.data(), byteCount)) {
    events.emplace_back(span.offset, span.words);
  }
  return events;
}

std::vector<uint32_t> joined(std::initializer_list<std::vector<uint32_t>> parts)
{
  std::vector<uint32_t> words;
  for (const auto& part : parts) {
    words.insert(words.end(), part.begin(), part.end());
  }
  return words;
}

void decode(const std::vector<uint32_t>& words, X316Event& event)
{
  const std::vector<unsigned char> bytes = bytesOf(words);
  // The length passed is the vector's real one, not the size field in word 0, so a test that
  // shortens an event has to set that field itself.
  decodeX316Event(bytes.data(), static_cast<uint32_t>(words.size()), event);
}

std::string decodeFailure(const std::vector<uint32_t>& words)
{
  X316Event event;
  return thrownBy([&] { decode(words, event); });
}

TEST(X316Walk, FindsEventsAndTheirSizesOrRefusesTheTransfer)
{
  const Group group = rampGroup(1);
  // One run is eight 12-bit values, 96 bits or three words; the group word and the time tag make
  // it five. With the header that is 9 words, 36 bytes, the unit of the offsets and counts below.
  const std::vector<uint32_t> one = rawEvent({&group, nullptr, nullptr, nullptr});  // 4 + 5 words
  std::vector<uint32_t> flagged = one;
  flagged[0] |= 0xF0000000u;
  std::vector<uint32_t> zeroSize = one;
  // A size of 0 would not move the walk on to a next event, so it has to be refused.
  zeroSize[0] = 0;
  struct Case
  {
    const char* name;
    std::vector<uint32_t> words;
    std::size_t byteCount;
    std::vector<std::pair<std::size_t, uint32_t>> events;
    std::string failure;
  };
  const std::vector<Case> cases = {
    {"no bytes", {}, 0, {}, ""},
    {"fewer bytes than a header", one, 10, {}, kX316CountFailed},
    {"one event", one, 36, {{0, 9}}, ""},
    {"size bits 28 to 31 ignored", flagged, 36, {{0, 9}}, ""},
    {"two events", joined({one, one}), 72, {{0, 9}, {36, 9}}, ""},
    {"a tail shorter than a header is not an event", joined({one, {1, 2, 3}}), 48, {{0, 9}}, ""},
    {"a header alone is still counted", {4, 0, 0, 0}, 16, {{0, 4}}, ""},
    {"size word 0", zeroSize, 36, {}, kX316LocateFailed},
    {"event running past the transfer", one, 32, {}, kX316LocateFailed},
    {"second event running past the transfer", joined({one, one}), 70, {}, kX316LocateFailed},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::size_t, uint32_t>> events;
    // The list is assigned only when the walk returns. A refusal therefore leaves it empty, even
    // where the first of two events was whole: at 70 bytes the second, which ends at 72, spoils
    // the entire transfer.
    const std::string failure = thrownBy([&] { events = walk(c.words, c.byteCount); });
    EXPECT_EQ(c.failure.empty() ? "(nothing thrown)" : c.failure, failure) << c.name;
    EXPECT_EQ(c.events, events) << c.name;
  }
}

TEST(X316Walk, NeverReadsPastTheTransfer)
{
  // The declared size would reach past the bytes; only 20 bytes exist.
  const std::vector<unsigned char> bytes = bytesOf({100, 0, 0, 0, 0});
  // The 20 bytes do hold a full 16-byte header, so it is the declared size, 100 words or 400
  // bytes, that must cause the refusal.
  EXPECT_EQ(kX316LocateFailed, thrownBy([&] { locateX316Events(bytes.data(), bytes.size()); }));
}

TEST(X316Decode, GroupsZeroAndOneWithoutTriggerData)
{
  // The extremes of both fields: 1023 is the last cell of the ring, and a tag with all 32 bits set
  // must come out as its low 30, 0x3FFFFFFF.
  const Group first = rampGroup(3, 1023, 0xFFFFFFFFu);
  const Group second = rampGroup(3, 17, 1234);
  X316Event event;
  decode(rawEvent({&first, &second, nullptr, nullptr}), event);

  EXPECT_TRUE(event.present[0]);
  EXPECT_TRUE(event.present[1]);
  EXPECT_FALSE(event.present[2]);
  EXPECT_FALSE(event.present[3]);
  EXPECT_EQ(0x3FFFFFFFu, event.groups[0].timeTag);
  EXPECT_EQ(1023, event.groups[0].startCell);
  EXPECT_EQ(1234u, event.groups[1].timeTag);
  EXPECT_EQ(17, event.groups[1].startCell);
  for (std::size_t g = 0; g < 2; ++g) {
    const GroupRecord& group = event.groups[g];
    EXPECT_EQ(0u, group.sampleCount[kX316TriggerChannel]);
    for (uint32_t ch = 0; ch < 8; ++ch) {
      ASSERT_EQ(3u, group.sampleCount[ch]);
      for (uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(static_cast<float>(100 * ch + r), group.samples[ch][r]) << g << " " << ch << " " << r;
      }
      // The place after the last run reads 0, not a leftover or a value from the next word.
      EXPECT_EQ(0.0f, group.samples[ch][3]);
    }
  }
  EXPECT_EQ(0u, event.groups[2].sampleCount[0]);
}

TEST(X316Decode, TwelveBitFieldsAcrossWordBoundaries)
{
  Group group;
  // In 96 bits the third and sixth fields, bits 24 to 35 and 60 to 71, straddle two words: 0xABC
  // and 0x5A5 here. The all-ones and all-zero fields show bits that leak from a neighbour.
  group.runs.push_back({0xFFF, 0x000, 0xABC, 0x123, 0xFFF, 0x5A5, 0x000, 0xFED});
  X316Event event;
  // Group 2 is the only one present, so its block comes first in the event yet must land in slot
  // 2.
  decode(rawEvent({nullptr, nullptr, &group, nullptr}), event);
  const float expected[8] = {0xFFF, 0x000, 0xABC, 0x123, 0xFFF, 0x5A5, 0x000, 0xFED};
  for (std::size_t ch = 0; ch < 8; ++ch) {
    EXPECT_EQ(expected[ch], event.groups[2].samples[ch][0]) << ch;
  }
}

TEST(X316Decode, FullGroupWithTriggerChannel)
{
  Group group = rampGroup(1024, 5, 77);
  group.triggerData = true;
  for (uint32_t s = 0; s < 1024; ++s) {
    // Neighbours differ by 7 and the values wrap past 4095 from sample 586 on (4102 becomes 6), so
    // a read shifted by one sample shows.
    group.trigger.push_back((s * 7) & 0xFFF);
  }
  const std::vector<uint32_t> words = rawEvent({nullptr, nullptr, nullptr, &group});
  ASSERT_EQ(3072u, words[4] & 0xFFF);
  // 1024 runs of three words give 3072 channel words. An eighth of that, 384 words or 12288 bits,
  // holds exactly 1024 trigger samples.
  ASSERT_EQ(384u, words[4] >> 3 & 0x1FF);
  X316Event event;
  decode(words, event);
  const GroupRecord& record = event.groups[3];
  EXPECT_EQ(1024u, record.sampleCount[0]);
  EXPECT_EQ(1024u, record.sampleCount[7]);
  ASSERT_EQ(1024u, record.sampleCount[kX316TriggerChannel]);
  for (uint32_t s = 0; s < 1024; ++s) {
    ASSERT_EQ(static_cast<float>((s * 7) & 0xFFF), record.samples[kX316TriggerChannel][s]) << s;
  }
  EXPECT_EQ(77u, record.timeTag);
}

TEST(X316Decode, TriggerWordsComeFromTheChannelWordCount)
{
  // M = bits 3 to 11 of the group word: 8 channel words give one trigger
  // word (2 samples), 16 give two (5 samples), 6 none; the spare channel words
  // beyond the last whole run are skipped.
  struct Case
  {
    uint32_t runs;
    uint32_t spare;
    uint32_t triggerSamples;
  };
  // Channel words are 3 * runs + spare: 8, 16 and 6. Two trigger words are 64 bits, which hold
  // five whole samples and leave 4 bits over.
  for (const Case& c : {Case{2, 2, 2}, Case{5, 1, 5}, Case{2, 0, 0}}) {
    Group group = rampGroup(c.runs, 0, 42);
    group.spareChannelWords = c.spare;
    group.triggerData = true;
    // More values than any of the cases can hold, so the expected count follows from the group
    // word and not from this list.
    group.trigger = {1, 2, 3, 4, 5, 6, 7, 8};
    X316Event event;
    decode(rawEvent({&group, nullptr, nullptr, nullptr}), event);
    const GroupRecord& record = event.groups[0];
    EXPECT_EQ(c.runs, record.sampleCount[0]);
    ASSERT_EQ(c.triggerSamples, record.sampleCount[kX316TriggerChannel]) << c.runs;
    for (uint32_t s = 0; s < c.triggerSamples; ++s) {
      EXPECT_EQ(static_cast<float>(s + 1), record.samples[kX316TriggerChannel][s]);
    }
    // The bits left over after the last whole sample must not be stored as one more.
    EXPECT_EQ(0.0f, record.samples[kX316TriggerChannel][c.triggerSamples]);
    EXPECT_EQ(42u, record.timeTag);
  }
}

TEST(X316Decode, RefusesEventsThatCannotBeUnpacked)
{
  const Group group = rampGroup(2);
  const std::vector<uint32_t> good = rawEvent({&group, nullptr, nullptr, nullptr});
  std::vector<uint32_t> tooManyChannelWords = good;
  // Replaces the whole group word with a count one above the 3072 that 1024 runs need.
  tooManyChannelWords[4] = 3073;
  std::vector<uint32_t> missingGroup = good;
  // Bit 1 of the mask announces group 1, but the event ends after group 0's block.
  missingGroup[1] |= 0x2;
  std::vector<uint32_t> cut = good;
  cut.pop_back();
  // The size field is kept in step with the shortened vector, so the refusal comes from the block
  // that lacks its last word and not from a size mismatch.
  cut[0] = static_cast<uint32_t>(cut.size());
  struct Case
  {
    const char* name;
    std::vector<uint32_t> words;
  };
  const std::vector<Case> cases = {
    {"header only", {4, 1, 0, 0}},
    {"shorter than a header", {2, 1}},
    {"more than 3072 channel words", tooManyChannelWords},
    {"a present group with no block", missingGroup},
    {"block running past the event", cut},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kX316DecodeFailed, decodeFailure(c.words)) << c.name;
  }
}

TEST(X316Decode, ReusedEventKeepsNothingOfThePreviousOne)
{
  Group full = rampGroup(10, 0, 5);
  full.triggerData = true;
  // Ten runs are 30 channel words, which give three trigger words: 96 bits, exactly these eight
  // samples.
  full.trigger.assign(8, 9);
  const Group shorter = rampGroup(4);
  X316Event event;
  decode(rawEvent({&full, &full, nullptr, nullptr}), event);
  // Decodes into the same event, now with fewer runs, one group less, no trigger data and a tag of
  // 0, so that each can expose a leftover.
  decode(rawEvent({&shorter, nullptr, nullptr, nullptr}), event);
  EXPECT_FALSE(event.present[1]);
  EXPECT_EQ(0u, event.groups[1].sampleCount[0]);
  EXPECT_EQ(0u, event.groups[0].timeTag);
  EXPECT_EQ(0u, event.groups[0].sampleCount[kX316TriggerChannel]);
  // The first decode put 304 to 309 in samples 4 to 9 of channel 3, and 9 in trigger samples up to
  // 7; all of them must be back to 0.
  for (std::size_t i = 4; i < kX316Cells; ++i) {
    ASSERT_EQ(0.0f, event.groups[0].samples[3][i]) << i;
    ASSERT_EQ(0.0f, event.groups[0].samples[kX316TriggerChannel][i]) << i;
  }
}

}

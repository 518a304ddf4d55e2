// Builds raw "xx316" transfers for the tests: the 12-bit packing of eight
// values into three words, group blocks and whole events.
#ifndef TESTS_UNIT_X316BUILDER_H
#define TESTS_UNIT_X316BUILDER_H

#include <array>
#include <cstdint>
#include <vector>

namespace x316test {

typedef std::array<uint32_t, 8> Octet;

// Eight 12-bit values in three words, value 0 in the lowest bits.
inline void packRun(const Octet& v, std::vector<uint32_t>& words)
{
  words.push_back(v[0] | v[1] << 12 | (v[2] & 0xFF) << 24);
  words.push_back(v[2] >> 8 | v[3] << 4 | v[4] << 16 | (v[5] & 0xF) << 28);
  words.push_back(v[5] >> 4 | v[6] << 8 | v[7] << 20);
}

struct Group
{
  uint32_t startCell = 0;
  uint32_t timeTag = 0;
  std::vector<Octet> runs;         // run r: sample r of channels 0 to 7
  uint32_t spareChannelWords = 0;  // zero words after the last run
  bool triggerData = false;
  // Trigger samples, packed eight to three words; the block holds as many
  // trigger words as the group word's bits 3 to 11 give (cut or padded).
  std::vector<uint32_t> trigger;
};

// The group's block: group word, channel words, trigger words, time word.
inline std::vector<uint32_t> groupBlock(const Group& group)
{
  std::vector<uint32_t> channels;
  for (const Octet& run : group.runs) {
    packRun(run, channels);
  }
  channels.resize(channels.size() + group.spareChannelWords, 0);
  std::vector<uint32_t> trigger;
  for (std::size_t s = 0; s < group.trigger.size(); s += 8) {
    Octet run{};
    for (std::size_t i = 0; i < 8 && s + i < group.trigger.size(); ++i) {
      run[i] = group.trigger[s + i];
    }
    packRun(run, trigger);
  }
  const uint32_t channelWords = static_cast<uint32_t>(channels.size());
  uint32_t groupWord = channelWords | group.startCell << 20;
  trigger.resize(group.triggerData ? channelWords >> 3 & 0x1FF : 0, 0);
  if (group.triggerData) {
    groupWord |= 0x1000;
  }
  std::vector<uint32_t> block{groupWord};
  block.insert(block.end(), channels.begin(), channels.end());
  block.insert(block.end(), trigger.begin(), trigger.end());
  block.push_back(group.timeTag);
  return block;
}

// An event with the given groups present (index g: group g, or none).
inline std::vector<uint32_t> rawEvent(const std::array<const Group*, 4>& groups)
{
  std::vector<uint32_t> words{0, 0, 0, 0};
  for (std::size_t g = 0; g < 4; ++g) {
    if (groups[g]) {
      words[1] |= 1u << g;
      std::vector<uint32_t> block = groupBlock(*groups[g]);
      words.insert(words.end(), block.begin(), block.end());
    }
  }
  words[0] = static_cast<uint32_t>(words.size());
  return words;
}

// Words as the little-endian bytes of a transfer.
inline std::vector<unsigned char> bytesOf(const std::vector<uint32_t>& words)
{
  std::vector<unsigned char> bytes;
  for (uint32_t word : words) {
    for (int b = 0; b < 4; ++b) {
      bytes.push_back(static_cast<unsigned char>(word >> (8 * b)));
    }
  }
  return bytes;
}

}

#endif

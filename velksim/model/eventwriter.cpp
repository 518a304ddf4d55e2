// The two event formats the simulated boards transfer, and their samples:
// baseline, pulse and noise, digitized; for xx316 groups sampled at the
// cells' own times and distorted by the cell and sample offsets.
#include "velksim/model/eventwriter.h"
#include <algorithm>
#include "velksim/model/board.h"
#include "velksim/model/calibration.h"
#include "velksim/model/noise.h"
#include "velksim/model/waveform.h"

namespace velksim {

namespace {

// Must match the words that libraryWords inserts ahead of the first slot, because libraryWordCount
// starts from it.
constexpr uint32_t kLibraryHeaderWords = 6;
// Size, mask with board id, counter and time tag, as xx316Words inserts them.
constexpr uint32_t kXX316HeaderWords = 4;
// High bits of the first header word, which readers ignore.
constexpr uint32_t kXX316HeaderMark = 0xA0000000;
// Indices 0 to 7 are the sampled channels; index 8 selects the trigger channel's offsets in the
// calibration.
constexpr uint32_t kXX316GroupChannels = 8;
// One sample of all eight channels takes 8 times 12 bits, which is 96 bits or three words.
constexpr uint32_t kWordsPerRun = 3;
// The channel word count sits below this bit in the group header, so it must stay under 4096,
// which means at most 1365 samples per channel.
constexpr uint32_t kTriggerChannelBit = 1u << 12;
constexpr uint32_t kStartCellShift = 20;
constexpr uint32_t kTimeTagBits = 0x3FFFFFFF;
// Groups' records start this many cells apart.
constexpr uint32_t kGroupCellStep = 101;

// The record position of the trigger, in samples.
double triggerPoint(const Capture& capture, uint32_t length)
{
  // postTrigger is a percentage: 1000 samples with 80 percent after the trigger put it at position
  // 200.
  return length * (100.0 - capture.postTrigger) / 100.0;
}

// ---- the library's own format ----

uint32_t slotsPerMaskBit(const Board& board)
{
  return board.groupSize == 0 ? 1 : board.groupSize;
}

// Without groups the mask is built from the records themselves: lengths 100, 0 and 100 give binary
// 101, so a channel with an empty record is left out of the event.
uint32_t libraryMask(const Board& board, const Capture& capture)
{
  if (board.groupSize != 0) {
    return capture.groupMask;
  }
  uint32_t mask = 0;
  for (uint32_t ch = 0; ch < capture.channels.size() && ch < 32; ++ch) {
    mask |= capture.channels[ch].length != 0 ? 1u << ch : 0;
  }
  return mask;
}

// Calls visit(slot) for every slot the event carries, in order.
template <typename Visit> void forEachSlot(const Board& board, const Capture& capture, Visit visit)
{
  const uint32_t mask = libraryMask(board, capture);
  const uint32_t perBit = slotsPerMaskBit(board);
  for (uint32_t bit = 0; bit < 32; ++bit) {
    // The mask bit is part of the loop condition, so a cleared bit visits nothing. With a group
    // size of 8, bit 1 visits slots 8 to 15.
    for (uint32_t k = 0; (mask >> bit & 1) && k < perBit; ++k) {
      visit(bit * perBit + k);
    }
  }
}

size_t libraryWordCount(const Board& board, const Capture& capture)
{
  size_t words = kLibraryHeaderWords;
  // Each slot takes one word for its length and one per pair of samples, rounded up: 5 samples
  // need 1 + 3 words. libraryWords must write exactly this many, since the count goes into the
  // header first.
  forEachSlot(board, capture, [&](uint32_t slot) { words += 1 + (size_t(capture.channels[slot].length) + 1) / 2; });
  return words;
}

void libraryWords(const Board& board, const Capture& capture, EventScratch& scratch)
{
  std::vector<uint32_t>& words = scratch.words;
  std::vector<double>& shape = scratch.shape;
  std::vector<double>& normals = scratch.normals;
  const size_t wordCount = libraryWordCount(board, capture);
  words.reserve(wordCount);
  words.insert(words.end(), {static_cast<uint32_t>(wordCount), static_cast<uint32_t>(board.handle), 0,
                             libraryMask(board, capture), capture.counter, capture.timeTag});
  // One generator serves all slots in turn, so changing the visiting order or the number of draws
  // changes the noise of every later slot.
  Noise noise(capture.noiseSeed);
  const UnitPulse unitPulse(capture.signal);
  forEachSlot(board, capture, [&](uint32_t slot) {
    const CapturedChannel& channel = capture.channels[slot];
    const uint32_t length = channel.length;
    words.push_back(length);
    const double onset = triggerPoint(capture, length) + channel.pulseAt;
    // The buffers only grow, so they may be longer than this record and only the first length
    // entries are current. Both are resized together, which is why one size is tested.
    if (shape.size() < length) {
      shape.resize(length);
      normals.resize(length);
    }
    // The pulse starts at onset, so sample 0 lies at -onset on the pulse's own time axis.
    unitPulse.sampled(-onset, length, shape.data());
    noise.gaussians(normals.data(), length);
    const auto sampleAt = [&](uint32_t k) {
      const double level = channel.baseline + channel.amplitude * shape[k] + channel.noise * normals[k];
      return digitize(level, capture.fullScale);
    };
    // Two samples a word, low half first.
    const size_t first = words.size();
    // The pointer below is taken after this resize, which may move the storage. The new words
    // start at zero.
    words.resize(first + (size_t(length) + 1) / 2);
    uint32_t* pairs = words.data() + first;
    // Stops before an unpaired last sample. With length 5, samples 0 to 3 fill two words and
    // sample 4 goes into the low half of the third, whose high half stays zero.
    for (uint32_t k = 0; k + 1 < length; k += 2) {
      const uint32_t low = sampleAt(k);
      pairs[k / 2] = low | sampleAt(k + 1) << 16;
    }
    if (length % 2 != 0) {
      pairs[length / 2] = sampleAt(length - 1);
    }
  });
}

// ---- the xx316 raw format ----

struct GroupLayout {
  uint32_t length;       // samples per channel
  uint32_t channelWords; // N
  uint32_t triggerWords; // M
};

// The length of the group's first channel stands for all eight. 1024 samples give 3072 channel
// words and, with the trigger channel on, 3072 / 8 = 384 trigger words.
GroupLayout groupLayout(const Capture& capture, uint32_t group)
{
  const uint32_t length = capture.channels[group * kXX316GroupChannels].length;
  const uint32_t channelWords = kWordsPerRun * length;
  const uint32_t triggerWords = capture.signal.triggerChannel ? (channelWords >> 3) & 0x1FF : 0;
  return {length, channelWords, triggerWords};
}

// Samples of one channel of a group, as the group's cells hold them.
struct GroupTiming {
  // The cell that holds sample 0; sample k sits k cells further on, wrapping at kCells.
  uint32_t startCell;
  // Indexed by sample, not by cell, and in the unit of kCellPeriod.
  std::array<double, kCells> times;
  double trigger; // the trigger's record position
};

// What a channel of a group (null: its trigger channel) sees at each
// sample's own time, before baseline, offsets and noise.
std::vector<double> groupInput(const Capture& capture, const GroupTiming& timing, const CapturedChannel* channel,
                               uint32_t count)
{
  std::vector<double> input(count);
  const UnitPulse unitPulse(capture.signal);
  for (uint32_t k = 0; k < count; ++k) {
    // Dividing by the cell period turns the time into a position in samples, counted from the
    // trigger. The index k must stay below kCells, the size of times.
    const double position = timing.times[k] / kCellPeriod - timing.trigger;
    input[k] = channel ? channel->amplitude * unitPulse.at(position - channel->pulseAt)
                       : triggerPulseAt(position);
  }
  return input;
}

// Samples of one channel of a group, as the group's cells hold them.
std::vector<uint16_t> groupChannel(const Capture& capture, const GroupCalibration& calibration,
                                   const GroupTiming& timing, uint32_t channel, const std::vector<double>& input,
                                   double baseline, double deviation, Noise& noise)
{
  std::vector<uint16_t> samples(input.size());
  for (uint32_t k = 0; k < input.size(); ++k) {
    // The cell offset follows the physical cell and so moves with the start cell, while the sample
    // offset depends on k alone. With startCell at kCells - 1, sample 1 takes the offset of cell
    // 0.
    const double level = baseline + input[k] + deviation * noise.gaussian() +
                         calibration.cellOffsets[channel][(timing.startCell + k) % kCells] +
                         calibration.sampleOffsets[channel][k];
    samples[k] = static_cast<uint16_t>(digitize(level, capture.fullScale));
  }
  return samples;
}

// Appends a header word, the channel words, the trigger words and a time tag. xx316WordCount
// counts the same parts, so the two must change together.
void appendGroup(const Board& board, const Capture& capture, uint32_t group, Noise& noise,
                 std::vector<uint32_t>& words)
{
  const GroupLayout layout = groupLayout(capture, group);
  const GroupCalibration& calibration = board.calibration.at(group);
  GroupTiming timing;
  timing.startCell = (capture.startCell + kGroupCellStep * group) % kCells;
  timing.times = sampleTimes(calibration, timing.startCell);
  timing.trigger = triggerPoint(capture, layout.length);
  const CapturedChannel* channels = &capture.channels[group * kXX316GroupChannels];

  words.push_back(layout.channelWords | (capture.signal.triggerChannel ? kTriggerChannelBit : 0) |
                  timing.startCell << kStartCellShift);
  std::vector<uint16_t> interleaved(kXX316GroupChannels * layout.length);
  for (uint32_t ch = 0; ch < kXX316GroupChannels; ++ch) {
    const CapturedChannel& channel = channels[ch];
    const std::vector<uint16_t> samples =
      groupChannel(capture, calibration, timing, ch, groupInput(capture, timing, &channel, layout.length),
                   channel.baseline, channel.noise, noise);
    for (uint32_t k = 0; k < layout.length; ++k) {
      // The samples are ordered by time first, then by channel: sample 2 of channel 3 lands at 8 *
      // 2 + 3 = 19.
      interleaved[kXX316GroupChannels * k + ch] = samples[k];
    }
  }
  size_t at = words.size();
  words.resize(at + layout.channelWords);
  pack12(interleaved, words.data() + at, layout.channelWords);

  // Rounds down to whole 12-bit samples: 384 words hold 1024 of them, never more than the record's
  // length. With the trigger channel off this is 0, so the steps below add no words and draw no
  // noise.
  const uint32_t triggerSamples = layout.triggerWords * 32 / 12;
  // The trigger channel sits on the group's DC level with the group's noise.
  const std::vector<uint16_t> trigger =
    groupChannel(capture, calibration, timing, kXX316GroupChannels, groupInput(capture, timing, nullptr, triggerSamples),
                 channels[0].dcBaseline, capture.signal.noise, noise);
  at = words.size();
  words.resize(at + layout.triggerWords);
  pack12(trigger, words.data() + at, layout.triggerWords);

  words.push_back(capture.timeTag & kTimeTagBits);
}

size_t xx316WordCount(const Board& board, const Capture& capture)
{
  size_t words = kXX316HeaderWords;
  for (uint32_t group = 0; group < board.groups(); ++group) {
    if (capture.groupMask >> group & 1) {
      const GroupLayout layout = groupLayout(capture, group);
      // The 2 stands for the group's header and its time tag. A group of 1024 samples with the
      // trigger channel takes 2 + 3072 + 384 = 3458 words.
      words += 2 + layout.channelWords + layout.triggerWords;
    }
  }
  return words;
}

void xx316Words(const Board& board, const Capture& capture, std::vector<uint32_t>& words)
{
  // Only five bits of the handle fit above bit 26 of the second header word, so handle 33 shows as
  // 1.
  const uint32_t boardId = static_cast<uint32_t>(board.handle) & 0x1F;
  words.insert(words.end(), {static_cast<uint32_t>(xx316WordCount(board, capture)) | kXX316HeaderMark,
                             capture.groupMask | boardId << 27, capture.counter & 0x3FFFFF, capture.timeTag});
  // The groups share one generator and draw from it in ascending order, so the noise of a group
  // depends on which groups come before it.
  Noise noise(capture.noiseSeed);
  for (uint32_t group = 0; group < board.groups(); ++group) {
    if (capture.groupMask >> group & 1) {
      appendGroup(board, capture, group, noise, words);
    }
  }
}

}

void pack12(const std::vector<uint16_t>& values, uint32_t* words, size_t wordCount)
{
  // The loop below only ORs bits in, so leftovers in the words would corrupt the values.
  std::fill(words, words + wordCount, 0u);
  for (size_t i = 0; i < values.size(); ++i) {
    const size_t bit = 12 * i;
    const size_t word = bit / 32;
    const uint32_t shift = bit % 32;
    const uint32_t value = values[i] & 0xFFF;
    if (word < wordCount) {
      words[word] |= value << shift;
    }
    // Above a shift of 20 the 12 bits run past the word's end. Value 2 starts at bit 24: its low 8
    // bits go into word 0 and its upper 4 into word 1. The test also keeps the right shift below
    // 32. Bits beyond wordCount are dropped.
    if (shift > 20 && word + 1 < wordCount) {
      words[word + 1] |= value >> (32 - shift);
    }
  }
}

// Gives the size of what eventWords would write without producing any samples.
size_t eventWordCount(const Board& board, const Capture& capture)
{
  return board.format == EventFormat::XX316 ? xx316WordCount(board, capture) : libraryWordCount(board, capture);
}

const std::vector<uint32_t>& eventWords(const Board& board, const Capture& capture, EventScratch& scratch)
{
  // Clearing keeps the capacity for the next event. The reference returned below points into
  // scratch, so it holds this event only until scratch is used again.
  scratch.words.clear();
  if (board.format == EventFormat::XX316) {
    xx316Words(board, capture, scratch.words);
  } else {
    libraryWords(board, capture, scratch);
  }
  return scratch.words;
}

}

// Walking and unpacking the raw events of "xx316" boards.
//
// An event is a header of 4 words (word 0 bits 0-27: size in words, header
// included; word 1 bits 0-3: the groups present) and one block per present
// group: a group word (bits 0-11: N channel words; bit 12: trigger data of
// M = bits 3-11 words; bits 20-29: start cell), N words holding a 12-bit
// sample of each of 8 channels per run of three, M words of packed trigger
// samples, and a time word (bits 0-29).
#include "x316/x316event.h"

#include <algorithm>
#include <string>
#include "byteorder/littleendian.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define X316_UNPACK_SSE2 1
#endif

// Scripts match these texts: their wording, misspellings included, is kept on purpose.
const char* const kX316CountFailed = "Unable to get the number of events in a x316 read";
const char* const kX316LocateFailed = "Unable to locate an event in an x316 buffer";
const char* const kX316DecodeFailed = "Unable to decode an x316 event";

namespace {

constexpr std::size_t kHeaderWords = 4;
constexpr std::size_t kHeaderBytes = 4 * kHeaderWords;
constexpr uint32_t kSizeMask = 0x0FFFFFFF;
constexpr uint32_t kMaxChannelWords = 3 * kX316Cells;

uint32_t wordAt(const unsigned char* p)
{
  return byteorder::readLittleEndian32(p);
}

// The eight 12-bit values packed into the run of three words at p.
inline void unpackRun(const unsigned char* p, uint32_t value[8])
{
  const uint32_t a = wordAt(p);
  const uint32_t b = wordAt(p + 4);
  const uint32_t c = wordAt(p + 8);
  value[0] = a & 0xFFF;
  value[1] = a >> 12 & 0xFFF;
  value[2] = a >> 24 | (b & 0xF) << 8;
  value[3] = b >> 4 & 0xFFF;
  value[4] = b >> 16 & 0xFFF;
  value[5] = b >> 28 | (c & 0xFF) << 4;
  value[6] = c >> 8 & 0xFFF;
  value[7] = c >> 20;
}

#ifdef X316_UNPACK_SSE2
// Runs four at a time with SSE2 (x86 being little-endian): the twelve words
// of four runs are sorted into their first, second and third words, each
// channel's four values taken out of those, made floats and stored
// together. Answers the runs done, a multiple of four.
uint32_t unpackFourRunsAtATime(const unsigned char* p, uint32_t runs, float* const x[8])
{
  const __m128i low12 = _mm_set1_epi32(0xFFF);
  const __m128i low8 = _mm_set1_epi32(0xFF);
  const __m128i low4 = _mm_set1_epi32(0xF);
  uint32_t r = 0;
  for (; r + 4 <= runs; r += 4, p += 48) {
    const __m128 w0to3 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128 w4to7 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    const __m128 w8to11 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    // a: words 0, 3, 6, 9; b: 1, 4, 7, 10; c: 2, 5, 8, 11.
    const __m128 w6w9 = _mm_shuffle_ps(w4to7, w8to11, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128i a = _mm_castps_si128(_mm_shuffle_ps(w0to3, w6w9, _MM_SHUFFLE(2, 0, 3, 0)));
    const __m128 w1w4 = _mm_shuffle_ps(w0to3, w4to7, _MM_SHUFFLE(0, 0, 1, 1));
    const __m128 w7w10 = _mm_shuffle_ps(w4to7, w8to11, _MM_SHUFFLE(2, 2, 3, 3));
    const __m128i b = _mm_castps_si128(_mm_shuffle_ps(w1w4, w7w10, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128 w2w5 = _mm_shuffle_ps(w0to3, w4to7, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128i c = _mm_castps_si128(_mm_shuffle_ps(w2w5, w8to11, _MM_SHUFFLE(3, 0, 2, 0)));
    const __m128i value[8] = {
      _mm_and_si128(a, low12),
      _mm_and_si128(_mm_srli_epi32(a, 12), low12),
      _mm_or_si128(_mm_srli_epi32(a, 24), _mm_slli_epi32(_mm_and_si128(b, low4), 8)),
      _mm_and_si128(_mm_srli_epi32(b, 4), low12),
      _mm_and_si128(_mm_srli_epi32(b, 16), low12),
      _mm_or_si128(_mm_srli_epi32(b, 28), _mm_slli_epi32(_mm_and_si128(c, low8), 4)),
      _mm_and_si128(_mm_srli_epi32(c, 8), low12),
      _mm_srli_epi32(c, 20)};
    for (std::size_t ch = 0; ch < 8; ++ch) {
      _mm_storeu_ps(x[ch] + r, _mm_cvtepi32_ps(value[ch]));
    }
  }
  return r;
}
#endif

// Channel words: run r gives sample r of each of the eight channels. The
// arrays are taken into locals so that the stores need not reload them.
void unpackChannels(const unsigned char* p, uint32_t runs, GroupRecord& group)
{
  float* const x[8] = {group.samples[0], group.samples[1], group.samples[2], group.samples[3],
                       group.samples[4], group.samples[5], group.samples[6], group.samples[7]};
  uint32_t r = 0;
#ifdef X316_UNPACK_SSE2
  r = unpackFourRunsAtATime(p, runs, x);
  p += 12 * std::size_t(r);
#endif
  for (; r < runs; ++r, p += 12) {
    uint32_t value[8];
    unpackRun(p, value);
    for (std::size_t ch = 0; ch < 8; ++ch) {
      x[ch][r] = static_cast<float>(static_cast<int32_t>(value[ch]));
    }
  }
}

// Trigger words: consecutive samples, eight per run; a last, partial run
// gives the samples that its words complete. Returns the sample count.
uint32_t unpackTrigger(const unsigned char* p, uint32_t words, float* samples)
{
  uint32_t value[8];
  uint32_t count = 0;
  uint32_t used = 0;
  for (; used + 3 <= words; used += 3, p += 12) {
    unpackRun(p, value);
    for (uint32_t s = 0; s < 8; ++s) {
      samples[count++] = static_cast<float>(static_cast<int32_t>(value[s]));
    }
  }
  if (used < words) {
    const uint32_t runWords = words - used;
    unsigned char run[12] = {};
    std::copy(p, p + 4 * runWords, run);
    unpackRun(run, value);
    for (uint32_t s = 0; s < 32 * runWords / 12; ++s) {
      samples[count++] = static_cast<float>(static_cast<int32_t>(value[s]));
    }
  }
  return count;
}

void zeroFrom(float* samples, uint32_t count)
{
  std::fill(samples + count, samples + kX316Cells, 0.0f);
}

// Unpacks the group block at word pos of the event; returns the word after it.
std::size_t decodeGroup(const unsigned char* start, std::size_t pos, std::size_t words, GroupRecord& group)
{
  if (pos >= words) {
    throw X316FormatError(X316FormatError::Step::Decode);
  }
  const uint32_t groupWord = wordAt(start + 4 * pos);
  const uint32_t channelWords = groupWord & 0xFFF;
  const uint32_t triggerWords = groupWord & 0x1000 ? groupWord >> 3 & 0x1FF : 0;
  // At most 3072 channel words also bounds the trigger words (bits 3 to 11
  // of the same count) to 384, that is 1024 samples.
  if (channelWords > kMaxChannelWords || words - pos < 2u + channelWords + triggerWords) {
    throw X316FormatError(X316FormatError::Step::Decode);
  }
  const unsigned char* channels = start + 4 * (pos + 1);
  const uint32_t runs = channelWords / 3;
  unpackChannels(channels, runs, group);
  const uint32_t triggerCount =
    unpackTrigger(channels + 4 * channelWords, triggerWords, group.samples[kX316TriggerChannel]);
  for (std::size_t ch = 0; ch < kX316TriggerChannel; ++ch) {
    group.sampleCount[ch] = runs;
    zeroFrom(group.samples[ch], runs);
  }
  group.sampleCount[kX316TriggerChannel] = triggerCount;
  zeroFrom(group.samples[kX316TriggerChannel], triggerCount);
  const std::size_t timePos = pos + 1 + channelWords + triggerWords;
  group.timeTag = wordAt(start + 4 * timePos) & 0x3FFFFFFF;
  group.startCell = static_cast<uint16_t>(groupWord >> 20 & 0x3FF);
  return timePos + 1;
}

}

X316Event::X316Event() : present{}, groups{}, m_Samples(kX316Groups * kX316GroupChannels * kX316Cells, 0.0f)
{
  float* next = m_Samples.data();
  for (GroupRecord& group : groups) {
    for (float*& samples : group.samples) {
      samples = next;
      next += kX316Cells;
    }
  }
}

X316FormatError::X316FormatError(Step step)
  : std::runtime_error(step == Step::Count    ? kX316CountFailed
                       : step == Step::Locate ? kX316LocateFailed
                                              : kX316DecodeFailed),
    m_Step(step)
{
}

std::vector<X316EventSpan> locateX316Events(const unsigned char* buffer, std::size_t byteCount)
{
  std::vector<X316EventSpan> events;
  if (byteCount == 0) {
    return events;
  }
  if (byteCount < kHeaderBytes) {
    throw X316FormatError(X316FormatError::Step::Count);
  }
  std::size_t offset = 0;
  do {
    const uint32_t words = wordAt(buffer + offset) & kSizeMask;
    if (words == 0 || 4 * std::size_t(words) > byteCount - offset) {
      throw X316FormatError(X316FormatError::Step::Locate);
    }
    events.push_back({offset, words});
    offset += 4 * std::size_t(words);
  } while (offset + kHeaderBytes < byteCount);
  return events;
}

void decodeX316Event(const unsigned char* start, uint32_t words, X316Event& event)
{
  if (words <= kHeaderWords) {
    throw X316FormatError(X316FormatError::Step::Decode);
  }
  const uint32_t groupMask = x316GroupsDeclared(start, words);
  std::size_t pos = kHeaderWords;
  for (std::size_t g = 0; g < kX316Groups; ++g) {
    event.present[g] = false;
    event.groups[g].timeTag = 0;
    event.groups[g].startCell = 0;
    std::fill(std::begin(event.groups[g].sampleCount), std::end(event.groups[g].sampleCount), 0u);
  }
  for (std::size_t g = 0; g < kX316Groups; ++g) {
    if (groupMask >> g & 1) {
      pos = decodeGroup(start, pos, words, event.groups[g]);
      event.present[g] = true;
    }
  }
}

uint32_t x316GroupsDeclared(const unsigned char* start, uint32_t words)
{
  return words > kHeaderWords ? wordAt(start + 4) & 0xF : 0;
}

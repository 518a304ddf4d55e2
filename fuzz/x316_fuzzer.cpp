// libFuzzer target of the "xx316" readout: every input is a transfer's
// bytes, walked to its events, each event decoded and its groups corrected
// as readEvents316 does, so that the sanitizers see every path through the
// walk, the unpacking and the corrections with arbitrary sizes, group words
// and counts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include "x316/x316correction.h"

namespace {

// A table with uneven, repeated, negative and not-a-number cell times and
// extreme offsets, made once.
const CorrectionTable& oddTable()
{
  static const std::unique_ptr<CorrectionTable> table = [] {
    auto made = std::make_unique<CorrectionTable>();
    for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
      for (std::size_t i = 0; i < kX316Cells; ++i) {
        made->cellOffsets[ch][i] = static_cast<int16_t>((i * 7919 + ch) % 65536 - 32768);
        made->sampleOffsets[ch][i] = static_cast<int8_t>(i * 31 + ch);
      }
    }
    for (std::size_t i = 0; i < kX316Cells; ++i) {
      made->timeOffsets[i] = 0.2f * static_cast<float>(i % 512) - static_cast<float>(i % 3);
    }
    made->timeOffsets[100] = std::numeric_limits<float>::quiet_NaN();
    made->timeOffsets[200] = std::numeric_limits<float>::infinity();
    return made;
  }();
  return *table;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
  static X316Event event;
  try {
    for (const X316EventSpan& span : locateX316Events(data, size)) {
      try {
        decodeX316Event(data + span.offset, span.words, event);
      }
      catch (const X316FormatError&) {
        continue;
      }
      for (std::size_t g = 0; g < kX316Groups; ++g) {
        if (event.present[g]) {
          correctGroup(oddTable(), 0, event.groups[g]);
        }
      }
    }
  }
  catch (const X316FormatError&) {
  }
  return 0;
}

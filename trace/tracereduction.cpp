// Trace reduction: the checks and sample reading that need no list type.
#include "trace/tracereduction.h"

#include <cmath>
#include <cstring>
#include "byteorder/littleendian.h"

namespace trace {

namespace {

// Sample widths by data type code; 0 marks the codes that are refused.
const int kSampleBytes[] = {0, 1, 2, 0, 4};

// decimate steps through every column, empty ones too, at some fifteen
// nanoseconds each: this many keep the interpreter busy for under two
// seconds, where a display needs a few thousand.
const double kMaxColumnSteps = 100000000.0;
// Beyond this magnitude adding one to a column no longer changes it (2^53).
const double kLargestSteppedColumn = 9007199254740992.0;

}

// The messages below are the commands' own: their wording is kept on purpose.

int sampleWidth(int type)
{
  const std::string word = std::to_string(type);
  if (type < 0 || type > 4) {
    throw TraceError(TraceError::Kind::Range,
                     "traceToList - Data type parameter must be in the range [0-4] was " + word, word);
  }
  const int width = kSampleBytes[type];
  if (width == 0) {
    throw TraceError(TraceError::Kind::Range, "Invalid data type specifier must be 1,2,4 was: " + word, word);
  }
  return width;
}

void requireSamplesInBuffer(int count, int width, std::size_t byteCount, const char* command)
{
  if (count > 0 && static_cast<uint64_t>(count) * static_cast<uint64_t>(width) > byteCount) {
    throw TraceError(TraceError::Kind::Range,
                     std::string(command) + " - " + std::to_string(count) + " samples of " + std::to_string(width) +
                       " bytes need more than the " + std::to_string(byteCount) + " bytes of the buffer",
                     std::to_string(count));
  }
}

void floatsToSamples(const unsigned char* floats, std::size_t count, int shift, unsigned char* out)
{
  const double scale = std::ldexp(1.0, shift);
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t bits = byteorder::readLittleEndian32(floats + 4 * i);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    const double scaled = static_cast<double>(value) * scale;
    // Not-a-number fails every comparison and gives 0, as a negative value does.
    const uint16_t sample = !(scaled > 0) ? 0 : scaled >= 65535 ? 65535 : static_cast<uint16_t>(std::round(scaled));
    out[2 * i] = static_cast<unsigned char>(sample & 0xFF);
    out[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
  }
}

int64_t sampleValue(const unsigned char* bytes, int width)
{
  switch (width) {
  case 1:
    return bytes[0];
  case 2:
    return byteorder::readLittleEndian16(bytes);
  default:
    return static_cast<int32_t>(byteorder::readLittleEndian32(bytes));
  }
}

void requireSteppableColumns(double firstColumn, double lastColumn)
{
  if (!std::isfinite(firstColumn) || !std::isfinite(lastColumn)) {
    throw TraceError(TraceError::Kind::Range, "decimate - first and last column must be finite numbers");
  }
  if (lastColumn >= firstColumn &&
      (lastColumn - firstColumn > kMaxColumnSteps || std::fabs(firstColumn) >= kLargestSteppedColumn ||
       std::fabs(lastColumn) >= kLargestSteppedColumn)) {
    throw TraceError(TraceError::Kind::Range,
                     "decimate - column range too wide: the last column may lie at most "
                     "100000000 after the first, both between -9007199254740992 and "
                     "9007199254740992");
  }
}

void requireXsCoverYs(int xCount, int yCount)
{
  if (xCount < yCount) {
    throw TraceError(TraceError::Kind::Length, "decimate - the x list is shorter than the y list");
  }
}

}

// The trace reductions alone, over a plain list type: decimate's columns,
// clip's range, sample reading, the typed refusals, and that elements are
// converted only as the walks reach them.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include "trace/tracereduction.h"

namespace {

// A list whose elements are numbers or not (NaN stands for an element that
// is not one); `at` counts conversions and throws for those that fail.
class PlainNumbers
{
public:
  explicit PlainNumbers(std::vector<double> values) : m_Values(std::move(values)) {}

  int size() const { return static_cast<int>(m_Values.size()); }
  bool readNumber(int i, double& value) const
  {
    value = m_Values[i];
    return !std::isnan(value) && i % 3 != 2;  // every third element takes the slow path
  }
  double at(int i) const
  {
    ++conversions;
    if (std::isnan(m_Values[i])) {
      throw std::string("not a number at " + std::to_string(i));
    }
    return m_Values[i];
  }

  mutable int conversions = 0;

private:
  std::vector<double> m_Values;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string thrownText(const std::function<void()>& action)
{
  try {
    action();
  }
  catch (const trace::TraceError& error) {
    return error.what();
  }
  catch (const std::string& message) {
    return message;
  }
  return "(nothing thrown)";
}

}

TEST(TraceReductionTest, DecimateGathersEachColumnsExtremes)
{
  PlainNumbers xs({0, 1, 2, 3, 4, 5, 6, 7});
  PlainNumbers ys({5, 1, 9, 4, 4, 8, 2, 7});
  // Columns 0..4 span x 0..8: column x values 0, 2, 4, 6, 8.
  const trace::DecimatedTrace reduced = trace::decimateTrace(xs, ys, {0, 4, 0, 8});
  EXPECT_EQ(reduced.columnXs, (std::vector<double>{2, 4, 6, 8}));
  EXPECT_EQ(reduced.extremes, (std::vector<double>{1, 5, 4, 9, 4, 8, 2, 7}));
}

TEST(TraceReductionTest, DecimateWithNoColumnsOrNoSamplesAnswersNothing)
{
  PlainNumbers xs({0, 1, 2});
  PlainNumbers ys({1, 2, 3});
  EXPECT_TRUE(trace::decimateTrace(xs, ys, {5, 4, 0, 8}).columnXs.empty());
  PlainNumbers none({});
  EXPECT_TRUE(trace::decimateTrace(xs, none, {0, 4, 0, 8}).extremes.empty());
}

TEST(TraceReductionTest, DecimateConvertsOnlyWhatTheWalkReaches)
{
  // The bad element lies past the last column's x value and is never read.
  PlainNumbers xs({0, 1, 2, kNaN});
  PlainNumbers ys({1, 2, 3, kNaN});
  EXPECT_EQ(trace::decimateTrace(xs, ys, {0, 1, 0, 2}).columnXs, (std::vector<double>{2}));
  // Reached, it fails with the list's own error.
  PlainNumbers reachedXs({0, kNaN, 2});
  PlainNumbers reachedYs({1, 2, 3});
  EXPECT_EQ(thrownText([&] { trace::decimateTrace(reachedXs, reachedYs, {0, 4, 0, 8}); }),
            "not a number at 1");
}

TEST(TraceReductionTest, RefusalsCarryTheirClassAndWord)
{
  using Kind = trace::TraceError::Kind;
  const double inf = std::numeric_limits<double>::infinity();
  PlainNumbers shortXs({0});
  PlainNumbers ys({1, 2});
  const struct {
    const char* name;
    std::function<void()> action;
    Kind kind;
    const char* word;
    const char* message;
  } cases[] = {
    {"type out of range", [] { trace::sampleWidth(5); }, Kind::Range, "5",
     "traceToList - Data type parameter must be in the range [0-4] was 5"},
    {"type without a width", [] { trace::sampleWidth(3); }, Kind::Range, "3",
     "Invalid data type specifier must be 1,2,4 was: 3"},
    {"samples past the buffer", [] { trace::requireSamplesInBuffer(3, 2, 5); }, Kind::Range, "3",
     "traceToList - 3 samples of 2 bytes need more than the 5 bytes of the buffer"},
    {"column not finite", [&] { trace::requireSteppableColumns(0, inf); }, Kind::Range, "",
     "decimate - first and last column must be finite numbers"},
    {"columns too wide", [] { trace::requireSteppableColumns(0, 100000001); }, Kind::Range, "",
     "decimate - column range too wide: the last column may lie at most 100000000 after the first, "
     "both between -9007199254740992 and 9007199254740992"},
    {"x list shorter", [&] { trace::decimateTrace(shortXs, ys, {0, 1, 0, 1}); }, Kind::Length, "",
     "decimate - the x list is shorter than the y list"},
  };
  for (const auto& c : cases) {
    try {
      c.action();
      ADD_FAILURE() << c.name << ": nothing thrown";
    }
    catch (const trace::TraceError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.name;
      EXPECT_EQ(error.word(), c.word) << c.name;
      EXPECT_STREQ(error.what(), c.message) << c.name;
    }
  }
  EXPECT_NO_THROW(trace::requireSteppableColumns(0, 100000000));
  EXPECT_NO_THROW(trace::requireSteppableColumns(5, -1e300));  // no columns: never walked
  EXPECT_NO_THROW(trace::requireSamplesInBuffer(0, 4, 0));
}

TEST(TraceReductionTest, SamplesAreLittleEndianOfTheirWidth)
{
  const unsigned char bytes[] = {0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(trace::sampleWidth(1), 1);
  EXPECT_EQ(trace::sampleWidth(2), 2);
  EXPECT_EQ(trace::sampleWidth(4), 4);
  EXPECT_EQ(trace::sampleValue(bytes, 1), 0xFE);
  EXPECT_EQ(trace::sampleValue(bytes, 2), 0xFFFE);
  EXPECT_EQ(trace::sampleValue(bytes, 4), -2);
}

TEST(TraceReductionTest, ClipFindsTheWindowInASortedList)
{
  const struct {
    std::vector<double> list;
    double low;
    double high;
    int first;
    int last;
  } cases[] = {
    {{0, 1, 2, 3, 4}, 1, 3, 1, 3},
    {{0, 1, 2, 3, 4}, 10, 20, 0, 4},  // nothing at or above low: from 0 to the end
    {{0, 1, 2, 3, 4}, -5, -1, 0, 0},
    {{}, 0, 1, 0, -1},
  };
  for (const auto& c : cases) {
    const trace::ClipRange range = trace::clipRange(PlainNumbers(c.list), c.low, c.high);
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
  }
  PlainNumbers lazy({0, 1, 2, kNaN});
  EXPECT_EQ(trace::clipRange(lazy, 1, 2).last, 2);
  EXPECT_EQ(lazy.conversions, 4);  // 0 and 1 for low, 1 and 2 for high
}

// Floats become 16-bit samples little-endian: times 2^shift, halves away
// from zero, held to 0 to 65535, not-a-number 0; every float of a sweep
// across the 12-bit range with its fractions agrees with a plain reference.
TEST(TraceReductionTest, FloatsBecomeSixteenBitSamples)
{
  std::vector<float> values = {-1.0f, 0.03125f, 0.03f, 2.53f, 4095.97f, 1e9f,
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  for (float v = -2.0f; v < 4100.0f; v += 0.0371f) {
    values.push_back(v);
  }
  std::vector<unsigned char> floats(4 * values.size());
  std::memcpy(floats.data(), values.data(), floats.size());  // the test hosts are little-endian
  std::vector<unsigned char> samples(2 * values.size());
  trace::floatsToSamples(floats.data(), values.size(), 4, samples.data());
  const uint16_t expected[] = {0, 1, 0, 40, 65535, 65535, 0, 65535};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const unsigned sample = samples[2 * i] | samples[2 * i + 1] << 8;
    const double scaled = double(values[i]) * 16;
    const unsigned reference = std::isnan(scaled) || scaled <= 0 ? 0
                               : scaled >= 65535                 ? 65535
                                                                 : unsigned(std::floor(scaled + 0.5));
    EXPECT_EQ(sample, reference) << values[i];
    if (i < sizeof expected / sizeof expected[0]) {
      EXPECT_EQ(sample, expected[i]) << values[i];
    }
  }
}

// Trace reduction: the pure code behind traceToList, decimate and clip.
// It knows nothing of Tcl. Numbers are read through a list type the caller
// supplies (the contract of `Numbers` is below), so that a caller can
// convert its elements lazily, only as the walks reach them, and report a
// conversion failure its own way: whatever Numbers::at throws passes
// through unchanged. Failures of the core itself are thrown as TraceError.
//
// Numbers, the list type the templates walk:
//   int size() const;                            the element count
//   bool readNumber(int i, double& v) const;     element i when it is
//       already a number (never fails, never converts; false otherwise)
//   double at(int i) const;                      element i converted, or throws
#ifndef TRACE_TRACEREDUCTION_H
#define TRACE_TRACEREDUCTION_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_MSC_VER)
#define TRACE_KEEP_OUT_OF_LINE __declspec(noinline)
#else
#define TRACE_KEEP_OUT_OF_LINE __attribute__((noinline))
#endif

namespace trace {

// A refused input: its class, the message the command reports, and the
// word the failure is about (empty when none is).
class TraceError : public std::runtime_error
{
public:
  enum class Kind { Range, Length };

  TraceError(Kind kind, const std::string& message, std::string word = {})
    : std::runtime_error(message), m_Kind(kind), m_Word(std::move(word))
  {
  }

  Kind kind() const { return m_Kind; }
  const std::string& word() const { return m_Word; }

private:
  Kind m_Kind;
  std::string m_Word;
};

// --- traceToList ---------------------------------------------------------

// The width in bytes of the samples of a data type code (1, 2 or 4). Throws
// Range for a code outside 0 to 4 or one without a width (0 and 3).
int sampleWidth(int type);

// Throws Range when count samples of the width need more than the buffer's
// byteCount bytes, naming the command in its message. A count of 0 or less
// needs none.
void requireSamplesInBuffer(int count, int width, std::size_t byteCount, const char* command = "traceToList");

// The unsigned sample of 1 or 2 bytes, or the signed one of 4 bytes, at
// bytes, little-endian.
int64_t sampleValue(const unsigned char* bytes, int width);

// --- floatsToSamples ------------------------------------------------------

// Stores count little-endian single-precision floats, read from floats, as
// little-endian unsigned 16-bit samples into out (2 * count bytes): each is
// round(value * 2^shift), halves away from zero, held to 0 to 65535;
// not-a-number gives 0.
void floatsToSamples(const unsigned char* floats, std::size_t count, int shift, unsigned char* out);

// --- decimate ------------------------------------------------------------

// The display window: columns firstColumn to lastColumn span x values
// lowX to highX.
struct ColumnWindow
{
  double firstColumn;
  double lastColumn;
  double lowX;
  double highX;
};

// Column minimum before any sample: a column that keeps it emits nothing.
constexpr double kNoMinimum = 4294967295.0;

// Throws Range for columns the walk could not step through one by one in
// reasonable time, or at all: bounds that are not finite, a last column too
// far after the first, columns so large that adding one does not change them.
void requireSteppableColumns(double firstColumn, double lastColumn);

// Throws Length when the x list is shorter than the y list.
void requireXsCoverYs(int xCount, int yCount);

// What decimate answers: the x value of each column that holds samples,
// and that column's minimum and maximum y, in column order.
struct DecimatedTrace
{
  std::vector<double> columnXs;
  std::vector<double> extremes;  // minimum, maximum of each column
};

// Smallest and largest y value of one display column.
struct Extremes
{
  double minimum = kNoMinimum;
  double maximum = 0.0;

  void take(double y)
  {
    minimum = y < minimum ? y : minimum;
    maximum = y > maximum ? y : maximum;
  }
};

// The sample cursor of decimate: x values are always compared, a y value is
// taken only when its x lies below the column's x value.
template <typename Numbers>
class SampleWalk
{
public:
  SampleWalk(const Numbers& xs, const Numbers& ys, int count) : m_Xs(xs), m_Ys(ys), m_Count(count) {}

  bool done() const { return m_Next >= m_Count; }

  // The extremes of the samples whose x lies below columnX; stops at the
  // first sample whose x does not.
  Extremes gather(double columnX)
  {
    Extremes column;
    while (m_Next < m_Count) {
      gatherNumbers(columnX, column.minimum, column.maximum);
      if (m_Next >= m_Count || !(columnX > m_Xs.at(m_Next))) {
        break;
      }
      column.take(m_Ys.at(m_Next++));
    }
    return column;
  }

private:
  // The walk over samples whose values are already numbers: first the x
  // values below columnX, then the y values of those samples. Kept out of
  // line and free of calls, so that the extremes stay in registers instead
  // of being stored and reloaded for every sample. Stops at the first sample
  // it cannot decide on its own, or whose x is not below columnX.
  TRACE_KEEP_OUT_OF_LINE void gatherNumbers(double columnX, double& columnMinimum, double& columnMaximum)
  {
    double minimum = columnMinimum;
    double maximum = columnMaximum;
    int end = m_Next;
    for (double x = 0.0; end < m_Count; ++end) {
      if (!m_Xs.readNumber(end, x) || !(columnX > x)) {
        break;
      }
    }
    int i = m_Next;
    for (double y = 0.0; i < end && m_Ys.readNumber(i, y); ++i) {
      minimum = y < minimum ? y : minimum;
      maximum = y > maximum ? y : maximum;
    }
    m_Next = i;
    columnMinimum = minimum;
    columnMaximum = maximum;
  }

  const Numbers& m_Xs;
  const Numbers& m_Ys;
  int m_Count;
  int m_Next = 0;
};

// Reduces an x/y trace to a minimum/maximum pair per display column. Column
// p gathers the samples whose x lies below its x value and at or above the
// previous column's; a column without samples emits nothing. Checks the
// window and the lengths first (TraceError), then converts elements only as
// the walk reaches them.
template <typename Numbers>
DecimatedTrace decimateTrace(const Numbers& xs, const Numbers& ys, const ColumnWindow& window)
{
  requireSteppableColumns(window.firstColumn, window.lastColumn);
  const int sampleCount = ys.size();
  requireXsCoverYs(xs.size(), sampleCount);
  DecimatedTrace reduced;
  const double first = window.firstColumn;
  const double last = window.lastColumn;
  if (last >= first) {
    SampleWalk<Numbers> walk(xs, ys, sampleCount);
    for (double column = first; !walk.done() && column <= last; column += 1.0) {
      const double columnX = (column - first) * (window.highX - window.lowX) / (last - first) + window.lowX;
      const Extremes extremes = walk.gather(columnX);
      if (extremes.minimum != kNoMinimum) {
        reduced.columnXs.push_back(columnX);
        reduced.extremes.push_back(extremes.minimum);
        reduced.extremes.push_back(extremes.maximum);
      }
    }
  }
  return reduced;
}

// --- clip ----------------------------------------------------------------

// The index range clip answers.
struct ClipRange
{
  int first;
  int last;
};

// In a sorted list: the first index not below low (0 when none is), and
// from there the first index not below high (the last index when none is).
// Elements are converted only as the searches reach them.
template <typename Numbers>
ClipRange clipRange(const Numbers& list, double low, double high)
{
  const int count = list.size();
  auto firstNotBelow = [&](int from, double bound) {
    for (int i = from; i < count; ++i) {
      if (!(list.at(i) < bound)) {
        return i;
      }
    }
    return -1;
  };
  int first = firstNotBelow(0, low);
  first = first < 0 ? 0 : first;
  int last = firstNotBelow(first, high);
  last = last < 0 ? count - 1 : last;
  return {first, last};
}

}

#endif

// Trace conversion sub-commands: traceToList turns a raw sample buffer into
// a list of integers, decimate reduces an x/y trace to a minimum/maximum pair
// per display column, clip finds the index range of a sorted list inside a
// window. None of them touches a board.
#include "digitizer.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include "subcommandhelpers.h"

#if defined(_MSC_VER)
#define KEEP_OUT_OF_LINE __declspec(noinline)
#else
#define KEEP_OUT_OF_LINE __attribute__((noinline))
#endif

namespace {

// Sample widths by data type code; 0 marks the codes that are refused.
const int kSampleBytes[] = {0, 1, 2, 0, 4};

// Column minimum before any sample: a column that keeps it emits nothing.
const double kNoMinimum = 4294967295.0;

// decimate steps through every column, empty ones too, at some fifteen
// nanoseconds each: this many keep the interpreter busy for under two
// seconds, where a display needs a few thousand.
const double kMaxColumnSteps = 100000000.0;
// Beyond this magnitude adding one to a column no longer changes it (2^53).
const double kLargestSteppedColumn = 9007199254740992.0;

int64_t sampleValue(const unsigned char* p, int width)
{
  switch (width) {
  case 1:
    return p[0];
  case 2:
    return p[0] | p[1] << 8;
  default:
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
  }
}

// A list of numbers read straight from its element array. Elements that
// already hold a double or an integer can be read from their internal
// representation, which saves a library call per sample on long traces;
// any other element converts as CTCLObject's double conversion does, and
// fails with the same error.
class NumberList
{
public:
  // The element array walked is that of a private copy of the list, which
  // shares the elements but no Tcl_Obj with the script. Converting an element
  // can change the representation of the script's list object (the y list
  // may itself be an element of the x list), and so free that object's
  // array; the copy's array stays as long as the NumberList.
  NumberList(CTCLInterpreter& interp, const CTCLObject& list)
    : m_pInterp(&interp),
      m_Count(list.llength()),
      m_pDoubleType(Tcl_GetObjType("double")),
      m_pIntType(tclcompatIntType()),
      m_Held(Tcl_DuplicateObj(list.getObject()))
  {
    Tcl_Size length = 0;
    Tcl_ListObjGetElements(nullptr, m_Held.getObject(), &length, &m_pElements);
  }

  int size() const { return m_Count; }

  // Reads an element that holds a double (other than not-a-number) or an
  // integer; false otherwise.
  bool readNumber(int index, double& value) const
  {
    return readNumber(m_pElements[index], m_pIntType, m_pDoubleType, value);
  }

  static bool readNumber(const Tcl_Obj* element, const Tcl_ObjType* intType,
                         const Tcl_ObjType* doubleType, double& value)
  {
    if (element->typePtr == intType) {
      value = static_cast<double>(intValue(element));
      return true;
    }
    // A stored not-a-number is left to the full conversion, which refuses it.
    if (element->typePtr == doubleType) {
      const double stored = element->internalRep.doubleValue;
      if (stored == stored) {
        value = stored;
        return true;
      }
    }
    return false;
  }

  Tcl_Obj* const* elements() const { return m_pElements; }
  const Tcl_ObjType* intType() const { return m_pIntType; }
  const Tcl_ObjType* doubleType() const { return m_pDoubleType; }

  // Any element, converted as a number; one that is not fails.
  double at(int index) const
  {
    double value = 0.0;
    if (readNumber(index, value) ||
        Tcl_GetDoubleFromObj(nullptr, m_pElements[index], &value) == TCL_OK) {
      return value;
    }
    CTCLObject element(m_pElements[index]);
    element.Bind(m_pInterp);
    return static_cast<double>(element);
  }

private:
  static Tcl_WideInt intValue(const Tcl_Obj* element)
  {
#if TCL_MAJOR_VERSION >= 9
    return element->internalRep.wideValue;
#else
    return element->internalRep.longValue;
#endif
  }

  CTCLInterpreter* m_pInterp;
  int m_Count;
  const Tcl_ObjType* m_pDoubleType;
  const Tcl_ObjType* m_pIntType;
  CTCLObject m_Held;
  Tcl_Obj** m_pElements = nullptr;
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
class SampleWalk
{
public:
  SampleWalk(const NumberList& xs, const NumberList& ys, int count)
    : m_Xs(xs), m_Ys(ys), m_Count(count)
  {
  }

  bool done() const { return m_Next >= m_Count; }

  // The extremes of the samples whose x lies below f; stops at the first
  // sample whose x does not.
  Extremes gather(double f)
  {
    Extremes column;
    while (m_Next < m_Count) {
      gatherNumbers(f, column.minimum, column.maximum);
      if (m_Next >= m_Count || !(f > m_Xs.at(m_Next))) {
        break;
      }
      column.take(m_Ys.at(m_Next++));
    }
    return column;
  }

private:
  // The walk over samples whose values are already numbers: first the x
  // values below f, then the y values of those samples. Kept out of line and
  // free of calls, so that the extremes stay in registers instead of being
  // stored and reloaded for every sample. Stops at the first sample it
  // cannot decide on its own, or whose x is not below f.
  KEEP_OUT_OF_LINE void gatherNumbers(double f, double& columnMinimum, double& columnMaximum)
  {
    Tcl_Obj* const* xs = m_Xs.elements();
    Tcl_Obj* const* ys = m_Ys.elements();
    const Tcl_ObjType* intType = m_Xs.intType();
    const Tcl_ObjType* doubleType = m_Xs.doubleType();
    double minimum = columnMinimum;
    double maximum = columnMaximum;
    int end = m_Next;
    for (double x = 0.0; end < m_Count; ++end) {
      if (!NumberList::readNumber(xs[end], intType, doubleType, x) || !(f > x)) {
        break;
      }
    }
    int i = m_Next;
    for (double y = 0.0; i < end && NumberList::readNumber(ys[i], intType, doubleType, y); ++i) {
      minimum = y < minimum ? y : minimum;
      maximum = y > maximum ? y : maximum;
    }
    m_Next = i;
    columnMinimum = minimum;
    columnMaximum = maximum;
  }

  const NumberList& m_Xs;
  const NumberList& m_Ys;
  int m_Count;
  int m_Next = 0;
};

// A Tcl list of the values, each repeated the given number of times (one
// shared object per value). Answers a new object with no reference taken.
Tcl_Obj* doubleList(const std::vector<double>& values, int repeat)
{
  std::vector<Tcl_Obj*> elements;
  elements.reserve(values.size() * repeat);
  for (double value : values) {
    elements.insert(elements.end(), repeat, Tcl_NewDoubleObj(value));
  }
  return Tcl_NewListObj(static_cast<Tcl_Size>(elements.size()), elements.data());
}

// Refuses columns the walk could not step through one by one in reasonable
// time, or at all: bounds that are not finite, a last column too far after
// the first, columns so large that adding one does not change them.
void requireSteppableColumns(double first, double last)
{
  if (!std::isfinite(first) || !std::isfinite(last)) {
    throw valueError("decimate - first and last column must be finite numbers", "RANGE");
  }
  if (last >= first &&
      (last - first > kMaxColumnSteps || std::fabs(first) >= kLargestSteppedColumn ||
       std::fabs(last) >= kLargestSteppedColumn)) {
    throw valueError("decimate - column range too wide: the last column may lie at most "
                     "100000000 after the first, both between -9007199254740992 and "
                     "9007199254740992",
                     "RANGE");
  }
}

}

// traceToList buffer count type: a count whose samples would run past the
// end of the buffer is refused rather than read.
int CDigitizer::traceToList(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  requireExactly(objv, 5, "Incorrect number of parameters");
  int count = static_cast<int>(objv[3]);
  int type = static_cast<int>(objv[4]);
  if (type < 0 || type > 4) {
    throw valueError("traceToList - Data type parameter must be in the range [0-4] was " +
                       std::to_string(type), "RANGE", std::to_string(type));
  }
  Tcl_Size length = 0;
  const unsigned char* bytes = Tcl_GetByteArrayFromObj(objv[2].getObject(), &length);
  int width = kSampleBytes[type];
  if (width == 0) {
    throw valueError("Invalid data type specifier must be 1,2,4 was: " + std::to_string(type), "RANGE",
                     std::to_string(type));
  }
  if (count <= 0) {
    return TCL_OK;
  }
  if (static_cast<Tcl_WideInt>(count) * width > length) {
    throw valueError("traceToList - " + std::to_string(count) + " samples of " + std::to_string(width) +
                       " bytes need more than the " + std::to_string(length) + " bytes of the buffer",
                     "RANGE", std::to_string(count));
  }
  std::vector<Tcl_Obj*> samples(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    samples[i] = m_Integers.integer(sampleValue(bytes + static_cast<std::size_t>(i) * width, width));
  }
  Tcl_SetObjResult(interp.getInterpreter(), Tcl_NewListObj(count, samples.data()));
  return TCL_OK;
}

// decimate trace first-column last-column low-x high-x. Column p gathers the
// samples whose x lies below its x value and at or above the previous
// column's; a column without samples emits nothing.
int CDigitizer::decimate(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  requireExactly(objv, 7, "Incorrect number of parameters");
  CTCLObject xList = objv[2].lindex(0);
  CTCLObject yList = objv[2].lindex(1);
  double a = static_cast<double>(objv[3]);
  double b = static_cast<double>(objv[4]);
  double c = static_cast<double>(objv[5]);
  double d = static_cast<double>(objv[6]);
  requireSteppableColumns(a, b);
  NumberList ys(interp, yList);
  NumberList xs(interp, xList);
  int n = ys.size();
  if (xs.size() < n) {
    throw valueError("decimate - the x list is shorter than the y list", "LENGTH");
  }

  // The walk is the only step that can fail; Tcl objects are made after it.
  std::vector<double> columnXs;
  std::vector<double> extremes;
  if (b >= a) {
    SampleWalk walk(xs, ys, n);
    for (double p = a; !walk.done() && p <= b; p += 1.0) {
      double f = (p - a) * (d - c) / (b - a) + c;
      Extremes column = walk.gather(f);
      if (column.minimum != kNoMinimum) {
        columnXs.push_back(f);
        extremes.push_back(column.minimum);
        extremes.push_back(column.maximum);
      }
    }
  }
  Tcl_Obj* lists[] = {doubleList(columnXs, 2), doubleList(extremes, 1)};
  Tcl_SetObjResult(interp.getInterpreter(), Tcl_NewListObj(2, lists));
  return TCL_OK;
}

// clip sorted-list low high: the first index not below low (0 when none
// is), and from there the first index not below high (the last index when
// none is). Elements are converted only as the searches reach them.
int CDigitizer::clip(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  requireExactly(objv, 5, "Incorrect number of parameters");
  double low = static_cast<double>(objv[3]);
  double high = static_cast<double>(objv[4]);
  NumberList list(interp, objv[2]);
  int n = list.size();
  auto firstNotBelow = [&](int from, double bound) {
    for (int i = from; i < n; ++i) {
      if (!(list.at(i) < bound)) {
        return i;
      }
    }
    return -1;
  };
  int first = firstNotBelow(0, low);
  first = first < 0 ? 0 : first;
  int last = firstNotBelow(first, high);
  last = last < 0 ? n - 1 : last;
  CTCLObject result;
  result.Bind(&interp);
  result += first;
  result += last;
  interp.setResult(result);
  return TCL_OK;
}

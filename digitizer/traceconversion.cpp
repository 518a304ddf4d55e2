// Trace conversion sub-commands: traceToList turns a raw sample buffer into
// a list of integers, decimate reduces an x/y trace to a minimum/maximum pair
// per display column, clip finds the index range of a sorted list inside a
// window. None of them touches a board.
#include "digitizer.h"

#include <vector>
#include "subcommandhelpers.h"

namespace {

// Sample widths by data type code; 0 marks the codes that are refused.
const int kSampleBytes[] = {0, 1, 2, 0, 4};

// Column minimum before any sample: a column that keeps it emits nothing.
const double kNoMinimum = 4294967295.0;

Tcl_Obj* sampleObject(const unsigned char* p, int width)
{
  switch (width) {
  case 1:
    return Tcl_NewIntObj(p[0]);
  case 2:
    return Tcl_NewIntObj(p[0] | p[1] << 8);
  default:
    return Tcl_NewIntObj(static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                              uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24));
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
    throw "traceToList - Data type parameter must be in the range [0-4] was " + std::to_string(type);
  }
  Tcl_Size length = 0;
  const unsigned char* bytes = Tcl_GetByteArrayFromObj(objv[2].getObject(), &length);
  int width = kSampleBytes[type];
  if (width == 0) {
    throw "Invalid data type specifier must be 1,2,4 was: " + std::to_string(type);
  }
  if (count <= 0) {
    return TCL_OK;
  }
  if (static_cast<Tcl_WideInt>(count) * width > length) {
    throw "traceToList - " + std::to_string(count) + " samples of " + std::to_string(width) +
      " bytes need more than the " + std::to_string(length) + " bytes of the buffer";
  }
  std::vector<Tcl_Obj*> samples(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    samples[i] = sampleObject(bytes + static_cast<std::size_t>(i) * width, width);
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
  int n = yList.llength();
  if (xList.llength() < n) {
    throw std::string("decimate - the x list is shorter than the y list");
  }

  CTCLObject columns;
  CTCLObject extremes;
  columns.Bind(&interp);
  extremes.Bind(&interp);
  if (b >= a) {
    int i = 0;
    double x = n > 0 ? static_cast<double>(xList.lindex(0)) : 0.0;
    for (double p = a; i < n && p <= b; p += 1.0) {
      double f = (p - a) * (d - c) / (b - a) + c;
      double minimum = kNoMinimum;
      double maximum = 0.0;
      while (i < n && f > x) {
        double y = static_cast<double>(yList.lindex(i));
        minimum = y < minimum ? y : minimum;
        maximum = y > maximum ? y : maximum;
        if (++i < n) {
          x = static_cast<double>(xList.lindex(i));
        }
      }
      if (minimum != kNoMinimum) {
        columns += f;
        columns += f;
        extremes += minimum;
        extremes += maximum;
      }
    }
  }
  CTCLObject result;
  result.Bind(&interp);
  result += columns;
  result += extremes;
  interp.setResult(result);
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
  const CTCLObject& list = objv[2];
  int n = list.llength();
  auto firstNotBelow = [&](int from, double bound) {
    for (int i = from; i < n; ++i) {
      if (!(static_cast<double>(list.lindex(i)) < bound)) {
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

// Trace conversion sub-commands: traceToList turns a raw sample buffer into
// a list of integers, decimate reduces an x/y trace to a minimum/maximum pair
// per display column, clip finds the index range of a sorted list inside a
// window. None of them touches a board. The reductions are trace_core's;
// this layer converts the words, lends the core its lists and builds the
// results.
#include "digitizer/digitizer.h"

#include <vector>
#include "digitizer/subcommandhelpers.h"
#include "trace/tracereduction.h"

namespace {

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
  // integer from its internal representation; false otherwise.
  bool readNumber(int index, double& value) const
  {
    const Tcl_Obj* element = m_pElements[index];
    if (element->typePtr == m_pIntType) {
      value = static_cast<double>(intValue(element));
      return true;
    }
    // A stored not-a-number is left to the full conversion, which refuses it.
    if (element->typePtr == m_pDoubleType) {
      const double stored = element->internalRep.doubleValue;
      if (stored == stored) {
        value = stored;
        return true;
      }
    }
    return false;
  }

  // Any element, converted as a number; one that is not throws
  // CTCLException with Tcl's own message.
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

// Runs a step of the core, giving its refusals their VELK class: a value out
// of range, or lists of lengths that do not fit together.
template <typename Step>
auto withVelkErrors(Step step) -> decltype(step())
{
  try {
    return step();
  }
  catch (const trace::TraceError& error) {
    if (error.kind() == trace::TraceError::Kind::Length) {
      throw valueError(error.what(), "LENGTH");
    }
    if (error.word().empty()) {
      throw valueError(error.what(), "RANGE");
    }
    throw valueError(error.what(), "RANGE", error.word());
  }
}

}

// traceToList buffer count type
// Answers the list of the first count samples of the byte array buffer,
// each of the width that type gives (1: 8 bits, 2: 16 bits unsigned, 4: 32
// bits signed); empty when count is 0 or less. A count whose samples would
// run past the end of the buffer is refused rather than read.
int CDigitizer::traceToList(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  const int count = static_cast<int>(objv[3]);
  const int type = static_cast<int>(objv[4]);
  const int width = withVelkErrors([&] { return trace::sampleWidth(type); });
  Tcl_Size length = 0;
  const unsigned char* bytes = Tcl_GetByteArrayFromObj(objv[2].getObject(), &length);
  if (count <= 0) {
    return TCL_OK;
  }
  withVelkErrors([&] { trace::requireSamplesInBuffer(count, width, static_cast<std::size_t>(length)); });
  std::vector<Tcl_Obj*> samples(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    samples[i] = m_Integers.integer(trace::sampleValue(bytes + static_cast<std::size_t>(i) * width, width));
  }
  Tcl_SetObjResult(interp.getInterpreter(), Tcl_NewListObj(count, samples.data()));
  return TCL_OK;
}

// floatsToSamples buffer count shift
// Answers a byte array of count unsigned 16-bit little-endian samples, each
// round(float * 2^shift) held to 0 to 65535, from the first count
// little-endian single-precision floats of buffer (empty for a count of 0
// or less).
int CDigitizer::floatsToSamples(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  const int count = static_cast<int>(objv[3]);
  const int shift = static_cast<int>(objv[4]);
  Tcl_Size length = 0;
  const unsigned char* floats = Tcl_GetByteArrayFromObj(objv[2].getObject(), &length);
  withVelkErrors([&] {
    trace::requireSamplesInBuffer(count, 4, static_cast<std::size_t>(length), "floatsToSamples");
  });
  const std::size_t samples = count > 0 ? static_cast<std::size_t>(count) : 0;
  const Tcl_Size bytes = static_cast<Tcl_Size>(2 * samples);
  Tcl_Obj* result = Tcl_NewByteArrayObj(nullptr, bytes);
  trace::floatsToSamples(floats, samples, shift, Tcl_SetByteArrayLength(result, bytes));
  Tcl_SetObjResult(interp.getInterpreter(), result);
  return TCL_OK;
}

// decimate trace first-column last-column low-x high-x
// Answers {column-xs extremes}: each column that holds samples gives its x
// value twice in the first list and its minimum and maximum y in the second.
int CDigitizer::decimate(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  CTCLObject xList = objv[2].lindex(0);
  CTCLObject yList = objv[2].lindex(1);
  trace::ColumnWindow window;
  window.firstColumn = static_cast<double>(objv[3]);
  window.lastColumn = static_cast<double>(objv[4]);
  window.lowX = static_cast<double>(objv[5]);
  window.highX = static_cast<double>(objv[6]);
  withVelkErrors([&] { trace::requireSteppableColumns(window.firstColumn, window.lastColumn); });
  NumberList ys(interp, yList);
  NumberList xs(interp, xList);
  // The walk is the only step that can fail; Tcl objects are made after it.
  const trace::DecimatedTrace reduced = withVelkErrors([&] { return trace::decimateTrace(xs, ys, window); });
  Tcl_Obj* lists[] = {doubleList(reduced.columnXs, 2), doubleList(reduced.extremes, 1)};
  Tcl_SetObjResult(interp.getInterpreter(), Tcl_NewListObj(2, lists));
  return TCL_OK;
}

// clip sorted-list low high
// Answers {first last}: the first index not below low (0 when none is), and
// from there the first index not below high (the last index when none is).
int CDigitizer::clip(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  const double low = static_cast<double>(objv[3]);
  const double high = static_cast<double>(objv[4]);
  NumberList list(interp, objv[2]);
  const trace::ClipRange range = trace::clipRange(list, low, high);
  CTCLObject result;
  result.Bind(&interp);
  result += range.first;
  result += range.last;
  interp.setResult(result);
  return TCL_OK;
}

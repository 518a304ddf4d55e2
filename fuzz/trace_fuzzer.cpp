// libFuzzer target of the trace conversion sub-commands traceToList,
// decimate and clip, called through a real interpreter with words built
// from the input: numbers held as integers, doubles or text, byte arrays,
// lists, one object in several places, a list that is also an element of the
// other list or a word of its own. Every outcome is checked against a plain
// computation from the words' string forms, so a wrong result or message is
// a finding as much as a crash.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <fuzzer/FuzzedDataProvider.h>
#include "digitizer/digitizer.h"
#include "fuzz/fuzztcl.h"
#include "tclencap/tclref.h"

namespace {

const int kMaxListLength = 6000;
// Wider legal column ranges are slow by design and are not run.
const double kMaxColumnsRun = 100000.0;

// The digitizer command in the fuzz interpreter, made once.
Tcl_Interp* interpreterWithCommand()
{
  static Tcl_Interp* interp = [] {
    Tcl_Interp* raw = fuzzInterpreter();
    Tcl_CreateNamespace(raw, "::VELK", nullptr, nullptr);
    (new CDigitizer(CTCLInterpreter::wrapperOf(raw)))->giveToCommand();
    return raw;
  }();
  return interp;
}

// The references on every value one input makes.
class Values
{
public:
  Tcl_Obj* keep(Tcl_Obj* value)
  {
    m_Held.emplace_back(value);
    return value;
  }

private:
  std::vector<CTCLRef> m_Held;
};

// Builds the words of one call from the fuzz input. Values made earlier are
// kept in a pool and reused, so one object turns up in several places.
class WordMaker
{
public:
  WordMaker(FuzzedDataProvider& input, Values& values) : m_Input(input), m_Values(values) {}

  void fillPool()
  {
    int count = m_Input.ConsumeIntegralInRange(1, 12);
    for (int i = 0; i < count; ++i) {
      m_Pool.push_back(m_Values.keep(m_Input.ConsumeBool() ? scalar() : smallList()));
    }
  }

  Tcl_Obj* pooled() { return m_Pool[m_Input.ConsumeIntegralInRange<std::size_t>(0, m_Pool.size() - 1)]; }

  // A list of runs: pool values repeated, ramps of fresh numbers, and maybe
  // the other list of the trace as an element. Often a list of one fresh
  // number, which converts as a number when it is an element of the other.
  Tcl_Obj* list(Tcl_Obj* other)
  {
    Tcl_Obj* list = m_Values.keep(Tcl_NewListObj(0, nullptr));
    if (m_Input.ConsumeIntegralInRange(0, 3) == 0) {
      appendRamp(list, 1);
      if (m_Input.ConsumeBool()) {
        keepRoomForMany(list);
      }
      return list;
    }
    int runs = m_Input.ConsumeIntegralInRange(0, 8);
    for (int run = 0; run < runs; ++run) {
      int length = m_Input.ConsumeBool() ? m_Input.ConsumeIntegralInRange(1, 4)
                                         : m_Input.ConsumeIntegralInRange(1, 3000);
      switch (m_Input.ConsumeIntegralInRange(0, 2)) {
      case 0:
        appendRamp(list, length);
        break;
      case 1:
        appendRepeated(list, pooled(), length);
        break;
      default:
        appendRepeated(list, other ? other : pooled(), 1);
      }
    }
    return list;
  }

  // A number word: mostly a fresh number between low and high, sometimes a
  // special value or any value made so far (the given lists included).
  Tcl_Obj* number(const std::vector<Tcl_Obj*>& lists, int low, int high)
  {
    switch (m_Input.ConsumeIntegralInRange(0, 7)) {
    case 0:
    case 1:
      return m_Values.keep(Tcl_NewWideIntObj(m_Input.ConsumeIntegralInRange(low, high)));
    case 2:
    case 3:
      return m_Values.keep(Tcl_NewDoubleObj(m_Input.ConsumeIntegralInRange(4 * low, 4 * high) / 4.0));
    case 4:
      return m_Values.keep(Tcl_NewDoubleObj(special()));
    case 5:
      return lists[m_Input.ConsumeIntegralInRange<std::size_t>(0, lists.size() - 1)];
    default:
      return pooled();
    }
  }

  Tcl_Obj* bytes()
  {
    std::vector<unsigned char> data = m_Input.ConsumeBytes<unsigned char>(
      m_Input.ConsumeIntegralInRange(0, 64));
    return m_Values.keep(Tcl_NewByteArrayObj(data.data(), static_cast<Tcl_Size>(data.size())));
  }

private:
  // Answers a new object with no reference taken.
  Tcl_Obj* scalar()
  {
    switch (m_Input.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return Tcl_NewWideIntObj(m_Input.ConsumeIntegralInRange<int64_t>(-20, 20));
    case 1:
      return Tcl_NewWideIntObj(m_Input.ConsumeIntegral<int64_t>());
    case 2:
      return Tcl_NewDoubleObj(m_Input.ConsumeIntegralInRange(-80, 80) / 4.0);
    case 3:
      return Tcl_NewDoubleObj(special());
    case 4: {
      std::string text = m_Input.ConsumeRandomLengthString(12);
      return Tcl_NewStringObj(text.data(), static_cast<Tcl_Size>(text.size()));
    }
    default:
      return bytes();
    }
  }

  // Answers a new object with no reference taken.
  Tcl_Obj* smallList()
  {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    int count = m_Pool.empty() ? 0 : m_Input.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < count; ++i) {
      Tcl_ListObjAppendElement(nullptr, list, pooled());
    }
    return list;
  }

  double special()
  {
    static const double kSpecials[] = {
      INFINITY, -INFINITY, NAN, -0.0, 4294967295.0, 4294967296.0, 1e17, 2e17, -1e308, 1e308,
      9007199254740991.0, 9007199254740992.0, 100000000.0, 100000001.0, 0.5, 1e-300};
    return kSpecials[m_Input.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecials) - 1)];
  }

  void appendRamp(Tcl_Obj* list, int length)
  {
    double start = m_Input.ConsumeIntegralInRange(-20, 40);
    double step = m_Input.ConsumeIntegralInRange(0, 8) / 2.0;
    bool integers = m_Input.ConsumeBool();
    for (int i = 0; i < length && fits(list); ++i) {
      double value = start + i * step;
      Tcl_ListObjAppendElement(nullptr, list,
                               integers ? Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value))
                                        : Tcl_NewDoubleObj(value));
    }
  }

  // Grows the list's storage past Tcl's small-block allocator and cuts it
  // back to its first element: the storage stays, and AddressSanitizer sees
  // any use of it after it is freed.
  static void keepRoomForMany(Tcl_Obj* list)
  {
    Tcl_Obj* filler = Tcl_NewObj();
    for (int i = 0; i < kMaxListLength; ++i) {
      Tcl_ListObjAppendElement(nullptr, list, filler);
    }
    Tcl_ListObjReplace(nullptr, list, 1, kMaxListLength, 0, nullptr);
  }

  void appendRepeated(Tcl_Obj* list, Tcl_Obj* element, int count)
  {
    for (int i = 0; i < count && fits(list); ++i) {
      Tcl_ListObjAppendElement(nullptr, list, element);
    }
  }

  static bool fits(Tcl_Obj* list)
  {
    Tcl_Size length = 0;
    Tcl_ListObjLength(nullptr, list, &length);
    return length < kMaxListLength;
  }

  FuzzedDataProvider& m_Input;
  Values& m_Values;
  std::vector<Tcl_Obj*> m_Pool;
};

// What a call should give: its result as a string, or its error message.
struct Outcome
{
  bool failed = false;
  std::string text;
};

// The reference computation. It sees each value only through a fresh copy
// of its string form, so nothing that the command does to an object's
// representation can mislead it. Failures are thrown as their messages.
class Reference
{
public:
  explicit Reference(Tcl_Interp* interp) : m_pInterp(interp) {}

  double number(Tcl_Obj* value) const
  {
    double result = 0.0;
    check(Tcl_GetDoubleFromObj(m_pInterp, copy(value).get(), &result));
    return result;
  }

  int integer(Tcl_Obj* value) const
  {
    int result = 0;
    check(Tcl_GetIntFromObj(m_pInterp, copy(value).get(), &result));
    return result;
  }

  // The elements of a list; an element's own copy is made when it is read.
  std::vector<Tcl_Obj*> elements(Tcl_Obj* value)
  {
    Tcl_Obj* list = keep(copy(value));
    Tcl_Size count = 0;
    Tcl_Obj** items = nullptr;
    check(Tcl_ListObjGetElements(m_pInterp, list, &count, &items));
    return std::vector<Tcl_Obj*>(items, items + count);
  }

  std::vector<unsigned char> bytes(Tcl_Obj* value)
  {
    Tcl_Obj* buffer = keep(copy(value));
    Tcl_Size length = 0;
    unsigned char* data = Tcl_GetByteArrayFromObj(buffer, &length);
    return std::vector<unsigned char>(data, data + length);
  }

private:
  static CTCLRef copy(Tcl_Obj* value)
  {
    Tcl_Size length = 0;
    const char* text = Tcl_GetStringFromObj(value, &length);
    return CTCLRef(Tcl_NewStringObj(text, length));
  }

  Tcl_Obj* keep(CTCLRef value)
  {
    m_Kept.push_back(std::move(value));
    return m_Kept.back().get();
  }

  void check(int status) const
  {
    if (status != TCL_OK) {
      std::string message = Tcl_GetStringResult(m_pInterp);
      Tcl_ResetResult(m_pInterp);
      throw message;
    }
  }

  Tcl_Interp* m_pInterp;
  std::vector<CTCLRef> m_Kept;
};

std::string listText(const std::vector<Tcl_Obj*>& items)
{
  Tcl_Obj* list = Tcl_NewListObj(static_cast<Tcl_Size>(items.size()), items.data());
  Tcl_IncrRefCount(list);
  std::string text = Tcl_GetString(list);
  Tcl_DecrRefCount(list);
  return text;
}

// traceToList buffer count type
std::string expectTraceToList(Reference& reference, Tcl_Obj* const words[])
{
  int count = reference.integer(words[3]);
  int type = reference.integer(words[4]);
  if (type < 0 || type > 4) {
    throw "traceToList - Data type parameter must be in the range [0-4] was " + std::to_string(type);
  }
  std::vector<unsigned char> bytes = reference.bytes(words[2]);
  static const int kWidths[] = {0, 1, 2, 0, 4};
  int width = kWidths[type];
  if (width == 0) {
    throw "Invalid data type specifier must be 1,2,4 was: " + std::to_string(type);
  }
  if (count <= 0) {
    return "";
  }
  if (static_cast<int64_t>(count) * width > static_cast<int64_t>(bytes.size())) {
    throw "traceToList - " + std::to_string(count) + " samples of " + std::to_string(width) +
      " bytes need more than the " + std::to_string(bytes.size()) + " bytes of the buffer";
  }
  std::vector<Tcl_Obj*> samples;
  for (int i = 0; i < count; ++i) {
    const unsigned char* p = &bytes[static_cast<std::size_t>(i) * width];
    int64_t value = width == 1 ? p[0]
      : width == 2             ? p[0] | p[1] << 8
                               : static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                                      uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    samples.push_back(Tcl_NewWideIntObj(value));
  }
  return listText(samples);
}

void requireSteppable(double first, double last)
{
  if (!std::isfinite(first) || !std::isfinite(last)) {
    throw std::string("decimate - first and last column must be finite numbers");
  }
  const double limit = 9007199254740992.0;
  if (last >= first &&
      (last - first > 100000000.0 || std::fabs(first) >= limit || std::fabs(last) >= limit)) {
    throw std::string("decimate - column range too wide: the last column may lie at most "
                      "100000000 after the first, both between -9007199254740992 and "
                      "9007199254740992");
  }
}

// A list of doubles as Tcl writes it.
std::string doublesText(const std::vector<double>& numbers)
{
  std::vector<Tcl_Obj*> items;
  for (double number : numbers) {
    items.push_back(Tcl_NewDoubleObj(number));
  }
  return listText(items);
}

// decimate trace first last low high, as the manual describes it.
std::string expectDecimate(Reference& reference, Tcl_Obj* const words[])
{
  std::vector<Tcl_Obj*> trace = reference.elements(words[2]);
  double a = reference.number(words[3]);
  double b = reference.number(words[4]);
  double c = reference.number(words[5]);
  double d = reference.number(words[6]);
  requireSteppable(a, b);
  // An element past the end of the trace is empty, an empty list.
  std::vector<Tcl_Obj*> ys;
  std::vector<Tcl_Obj*> xs;
  if (trace.size() > 1) {
    ys = reference.elements(trace[1]);
  }
  if (trace.size() > 0) {
    xs = reference.elements(trace[0]);
  }
  if (xs.size() < ys.size()) {
    throw std::string("decimate - the x list is shorter than the y list");
  }
  std::vector<double> columnXs;
  std::vector<double> extremes;
  std::size_t i = 0;
  if (b >= a) {
    for (double p = a; i < ys.size() && p <= b; p += 1.0) {
      double f = (p - a) * (d - c) / (b - a) + c;
      double minimum = 4294967295.0;
      double maximum = 0.0;
      while (i < ys.size() && f > reference.number(xs[i])) {
        double y = reference.number(ys[i++]);
        minimum = y < minimum ? y : minimum;
        maximum = y > maximum ? y : maximum;
      }
      if (minimum != 4294967295.0) {
        columnXs.insert(columnXs.end(), 2, f);
        extremes.push_back(minimum);
        extremes.push_back(maximum);
      }
    }
  }
  Tcl_Obj* lists[] = {Tcl_NewStringObj(doublesText(columnXs).c_str(), -1),
                      Tcl_NewStringObj(doublesText(extremes).c_str(), -1)};
  return listText({lists[0], lists[1]});
}

// clip list low high
std::string expectClip(Reference& reference, Tcl_Obj* const words[])
{
  double low = reference.number(words[3]);
  double high = reference.number(words[4]);
  std::vector<Tcl_Obj*> items = reference.elements(words[2]);
  int n = static_cast<int>(items.size());
  auto firstNotBelow = [&](int from, double bound) {
    for (int i = from; i < n; ++i) {
      if (!(reference.number(items[i]) < bound)) {
        return i;
      }
    }
    return -1;
  };
  int first = std::max(firstNotBelow(0, low), 0);
  int last = firstNotBelow(first, high);
  last = last < 0 ? n - 1 : last;
  return std::to_string(first) + " " + std::to_string(last);
}

typedef std::string (*Expectation)(Reference&, Tcl_Obj* const[]);

Outcome expected(Tcl_Interp* interp, Expectation expectation, Tcl_Obj* const words[])
{
  Reference reference(interp);
  Outcome outcome;
  try {
    outcome.text = expectation(reference, words);
  }
  catch (const std::string& message) {
    outcome.failed = true;
    outcome.text = message;
  }
  return outcome;
}

// Runs the command and compares it with the reference; a difference aborts,
// which makes libFuzzer keep the input.
void runAndCompare(Tcl_Interp* interp, Expectation expectation, std::vector<Tcl_Obj*> words)
{
  int status = Tcl_EvalObjv(interp, static_cast<int>(words.size()), words.data(), TCL_EVAL_GLOBAL);
  std::string actual = Tcl_GetStringResult(interp);
  Tcl_ResetResult(interp);
  Outcome outcome = expected(interp, expectation, words.data());
  if ((status != TCL_OK) != outcome.failed || actual != outcome.text) {
    std::fprintf(stderr, "%s: %s\n  gave (%d): %.2000s\n  expected (%s): %.2000s\n",
                 Tcl_GetString(words[1]), listText(words).substr(0, 2000).c_str(), status,
                 actual.c_str(), outcome.failed ? "error" : "ok", outcome.text.c_str());
    std::abort();
  }
}

// Column bounds that the command accepts but would take long to step through.
bool slowColumns(Tcl_Interp* interp, Tcl_Obj* first, Tcl_Obj* last)
{
  Reference reference(interp);
  try {
    double a = reference.number(first);
    double b = reference.number(last);
    return std::isfinite(a) && std::isfinite(b) && b - a > kMaxColumnsRun && b - a <= 100000000.0;
  }
  catch (const std::string&) {
    return false;
  }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
  Tcl_Interp* interp = interpreterWithCommand();
  FuzzedDataProvider input(data, size);
  Values values;
  WordMaker maker(input, values);
  maker.fillPool();
  Tcl_Obj* command = values.keep(Tcl_NewStringObj("::VELK::digitizer", -1));
  auto subcommand = [&](const char* name) { return values.keep(Tcl_NewStringObj(name, -1)); };

  // Either list may hold the other as an element; both go into the pool.
  bool yFirst = input.ConsumeBool();
  Tcl_Obj* first = maker.list(nullptr);
  Tcl_Obj* second = maker.list(first);
  Tcl_Obj* xs = yFirst ? second : first;
  Tcl_Obj* ys = yFirst ? first : second;
  std::vector<Tcl_Obj*> lists = {xs, ys};
  Tcl_Obj* trace = input.ConsumeIntegralInRange(0, 7) == 0
    ? maker.pooled()
    : values.keep(Tcl_NewListObj(2, lists.data()));
  lists.push_back(trace);

  std::vector<Tcl_Obj*> decimateWords = {command, subcommand("decimate"), trace};
  // The lowest choices, which a short input ends up with, make a sane window.
  decimateWords.push_back(maker.number(lists, 0, 10));
  decimateWords.push_back(maker.number(lists, 4, 40));
  decimateWords.push_back(maker.number(lists, -10, 50));
  decimateWords.push_back(maker.number(lists, 50, 200));
  if (!slowColumns(interp, decimateWords[3], decimateWords[4])) {
    runAndCompare(interp, expectDecimate, decimateWords);
  }
  runAndCompare(interp, expectClip,
                {command, subcommand("clip"), input.ConsumeBool() ? xs : ys,
                 maker.number(lists, -10, 100), maker.number(lists, -10, 100)});
  Tcl_Obj* buffer = input.ConsumeBool() ? maker.bytes() : maker.pooled();
  runAndCompare(interp, expectTraceToList,
                {command, subcommand("traceToList"), buffer, maker.number({buffer}, -2, 40),
                 maker.number({buffer}, -1, 5)});
  return 0;
}

// Sub-command helpers of ::VELK::digitizer: counts, conversions, tables,
// library error texts and error reporting.
#include <functional>
#include "tests/unit/tclfixture.h"
#include "boardlibrary/libraryerror.h"
#include "digitizer/settingrow.h"
#include "digitizer/subcommandhelpers.h"
#include "tclencap/exception.h"
#include "tclencap/handleregistry.h"

class HelpersTest : public TclFixture
{
protected:
  // Each text becomes exactly one word, spaces included, as a command receives its arguments after
  // Tcl has parsed them.
  CTCLObjectVector words(std::initializer_list<const char*> texts)
  {
    CTCLObjectVector result;
    for (const char* text : texts) {
      result.push_back(bound(text));
    }
    return result;
  }
};

TEST_F(HelpersTest, WordCountRulesThrowTheirMessages)
{
  using namespace settingrow;
  // Bounds are inclusive. exactly and within give one message for either side, while between tells
  // too few from too many; atLeast has no upper limit, as the 1000 words show.
  const struct
  {
    WordCount rule;
    std::size_t words;
    const char* expected;
  } cases[] = {
    {exactly(3), 3, "(nothing thrown)"},
    {exactly(3), 2, "Incorrect number of parameters"},
    {exactly(3), 4, "Incorrect number of parameters"},
    {within(3, 4), 4, "(nothing thrown)"},
    {within(3, 4), 5, "Incorrect number of parameters"},
    {between(3, 4), 2, "Too Few parameters"},
    {between(3, 4), 5, "Too many parameters"},
    {atLeast(4), 3, "Too Few parameters"},
    {atLeast(4), 1000, "(nothing thrown)"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(thrownBy([&] { checkWordCount(entry.rule, entry.words); }), entry.expected)
      << entry.rule.least << ".." << entry.rule.most << " with " << entry.words;
  }
}

TEST_F(HelpersTest, ConversionsReplaceTclsMessage)
{
  EXPECT_EQ(getInteger(bound("-12"), "bad"), -12);
  // Tcl accepts integers up to the unsigned 32-bit maximum here and keeps their bits, so
  // 0xffffffff arrives as -1 and is not refused.
  EXPECT_EQ(getInteger(bound("0xffffffff"), "bad"), -1);
  // The caller's text takes the place of Tcl's own "expected integer but got ..." message.
  EXPECT_EQ(thrownBy([&] { getInteger(bound("1.5"), "Conversion Failed"); }), "Conversion Failed");
  EXPECT_TRUE(getBoolean(bound("on"), "bad"));
  EXPECT_EQ(thrownBy([&] { getBoolean(bound("2x"), "no bool"); }), "no bool");
  EXPECT_EQ(getString(bound("some text"), "bad"), "some text");
}

TEST_F(HelpersTest, SetIntResultIsTheSignedValue)
{
  // Written as a subtraction because 2147483648 does not fit an int, so its negation as a literal
  // would have a wider type.
  setIntResult(interp(), -2147483647 - 1);
  EXPECT_EQ(result(), "-2147483648");
}

TEST_F(HelpersTest, LookupEnumIsExactAndCaseSensitive)
{
  WordTable table = {{"usb", 0}, {"Optical", 1}};
  EXPECT_EQ(lookupEnum(table, "Optical", "miss"), 1);
  // "us" is here because Tcl's own index lookup accepts unique abbreviations; this one must not.
  // Neither case nor a trailing blank is forgiven.
  for (const char* word : {"USB", "us", "usb ", "optical", ""}) {
    EXPECT_EQ(thrownBy([&] { lookupEnum(table, word, "miss"); }), "miss") << word;
  }
}

TEST_F(HelpersTest, LookupEnumNameTakesTheFirstWordInByteOrder)
{
  // Both "b" and "Z" stand for 1. Upper-case letters come before lower-case ones in byte order, so
  // "Z" wins although "b" is listed first.
  WordTable table = {{"b", 1}, {"a", 2}, {"Z", 1}, {"c", 3}};
  EXPECT_EQ(lookupEnumName(table, 1, "miss"), "Z");
  EXPECT_EQ(lookupEnumName(table, 2, "miss"), "a");
  EXPECT_EQ(thrownBy([&] { lookupEnumName(table, 9, "miss"); }), "miss");
  // The other overload takes a table keyed by the code, where a number has one word and no order
  // is needed.
  CodeTable codes = {{0, "vme64"}, {3, "nim"}};
  EXPECT_EQ(lookupEnumName(codes, 3, "miss"), "nim");
  EXPECT_EQ(thrownBy([&] { lookupEnumName(codes, 1, "miss"); }), "miss");
}

TEST_F(HelpersTest, LibraryErrorTexts)
{
  // The last four are codes without a text: -11 lies in a gap between known ones, 1 is positive,
  // and -30 and -100 lie just past known codes.
  const std::pair<int32_t, const char*> cases[] = {
    {0, "Operation completed successfully"},
    {-5, "Invalid device handle"},
    {-7, "The operation is not allowed on this type of board"},
    {-10, "Unable to read the registry"},
    {-12, "Unable to write into the registry"},
    {-21, "The vent is invalid"},
    {-29, "The digitizer dpp firmware is not supported in this lib version"},
    {-99, "The function is not yet implemented"},
    {-11, "Unknown error"},
    {1, "Unknown error"},
    {-30, "Unknown error"},
    {-100, "Unknown error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(libraryErrorText(c.first), c.second) << c.first;
  }
  // Needs no expectation: if a status of 0 threw, the exception would fail the test.
  checkLibraryStatus(0);
  EXPECT_EQ(thrownBy([] { checkLibraryStatus(-3); }), "Invalid parameter");
}

TEST_F(HelpersTest, GetHandleResolvesNamesInVelkNamespace)
{
  // The registry is shared by the whole process, so the test uses the name it returns and does not
  // assume a number.
  std::string name = HandleRegistry::instance().addHandle("VELK", "digitizer", 77);
  EXPECT_EQ(getHandle(bound(name.c_str())), 77);
  EXPECT_EQ(thrownBy([&] { getHandle(bound("digitizer_999999")); }),
            "The handle: VELK::digitizer_999999 does not exist");
  // getHandle puts the namespace in front itself. A name that already has it is therefore looked
  // up with the prefix doubled, as the message shows.
  std::string qualified = "VELK::" + name;
  EXPECT_EQ(thrownBy([&] { getHandle(bound(qualified.c_str())); }),
            "The handle: VELK::VELK::" + name + " does not exist");
}

TEST_F(HelpersTest, CurrentExceptionMessageTable)
{
  auto messageOf = [](const std::function<void()>& raise) {
    try {
      raise();
    }
    catch (...) {
      // currentExceptionMessage looks at the exception being handled, so it has to be called
      // inside the handler.
      return currentExceptionMessage("fallback");
    }
    return std::string("(nothing thrown)");
  };
  EXPECT_EQ(messageOf([] { throw HandleRegistryError("text"); }), "text");
  EXPECT_EQ(messageOf([] { throw usageError("usage"); }), "usage");
  // The arguments are the present state, the allowed state and the action, but the message puts
  // the action first.
  EXPECT_EQ(messageOf([] { throw CStateException("s", "t", "a"); }),
            "Invalid object state when: a relevant erroneous state: s relevant allowed state: t");
  // A type outside the known exception classes carries no text that could be used, so the caller's
  // fallback is returned.
  EXPECT_EQ(messageOf([] { throw 3.0; }), "fallback");
}

TEST_F(HelpersTest, ReportCommandErrorSetsResultAndErrorInfo)
{
  CTCLObjectVector objv = words({"::VELK::digitizer", "reset", "two words"});
  reportCommandError(interp(), objv, "Conversion Failed");
  EXPECT_EQ(result(), "Conversion Failed");
  // The variable keeps its own reference to this object, so the test only borrows it and must not
  // release it.
  Tcl_Obj* info = Tcl_GetVar2Ex(raw(), "errorInfo", nullptr, TCL_GLOBAL_ONLY);
  ASSERT_NE(info, nullptr);
  // The result holds the bare message; errorInfo adds the command, quoted as a Tcl list, which is
  // why the word with a blank is in braces.
  EXPECT_EQ(std::string(Tcl_GetString(info)),
            "Conversion Failed Processing VELK digitizer command:\n"
            "::VELK::digitizer reset {two words}");
}

TEST_F(HelpersTest, ReportCommandErrorSetsTheErrorCode)
{
  CTCLObjectVector objv = words({"::VELK::digitizer", "reset", "d"});
  auto codeAfter = [&](const std::function<void()>& report) {
    // Clears what the previous report left in the interpreter, so each code read below comes from
    // its own report.
    Tcl_ResetResult(raw());
    report();
    Tcl_Obj* options = Tcl_GetReturnOptions(raw(), TCL_ERROR);
    // The options dictionary arrives without a reference of its own; this one keeps it alive while
    // it is read.
    Tcl_IncrRefCount(options);
    Tcl_Obj* key = Tcl_NewStringObj("-errorcode", -1);
    Tcl_Obj* code = nullptr;
    Tcl_DictObjGet(nullptr, options, key, &code);
    // code belongs to the dictionary, so its text is copied before the dictionary is released
    // below.
    std::string text = code ? Tcl_GetString(code) : "(none)";
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
    return text;
  };
  // A plain message gets the general class. A library failure adds the status and its name, and a
  // wrong word adds the word given and the list of allowed ones, each as one element.
  EXPECT_EQ(codeAfter([&] { reportCommandError(interp(), objv, "plain"); }), "VELK ERROR");
  EXPECT_EQ(codeAfter([&] { reportCommandError(interp(), objv, libraryFailure(-5)); }),
            "VELK LIBRARY -5 InvalidHandle");
  EXPECT_EQ(codeAfter([&] { reportCommandError(interp(), objv, wordError("m", "two words", {"a", "b c"})); }),
            "VELK VALUE WORD {two words} {a {b c}}");
}

// What raise throws, as classify makes it a command error: its message and
// the words of its code.
std::string classifiedBy(CCommandError (*classify)(const char*), const std::function<void()>& raise)
{
  try {
    raise();
  }
  catch (...) {
    CCommandError error = classify("fallback");
    std::string text = error.message();
    // The separator keeps the words apart in the result: a usage error with message "u" becomes "u
    // | VELK | USAGE".
    for (const std::string& word : error.errorCode()) {
      text += " | " + word;
    }
    return text;
  }
  return "(nothing thrown)";
}

TEST_F(HelpersTest, CurrentCommandErrorClassifiesWhatWasThrown)
{
  auto codeOf = [](const std::function<void()>& raise) { return classifiedBy(currentCommandError, raise); };
  EXPECT_EQ(codeOf([] { throw usageError("u"); }), "u | VELK | USAGE");
  // A fresh registry instead of the shared one, so the namespace is sure to be missing whatever
  // other tests have added.
  EXPECT_EQ(codeOf([] { HandleRegistry().removeHandle("VELK", "digitizer_0"); }),
            "No such namespace in delete: VELK::digitizer_0 | VELK | ERROR");
  // The message of a standard exception is not passed on: the user sees the fallback, unlike for
  // the program's own exception types.
  EXPECT_EQ(codeOf([] { throw std::runtime_error("not ours"); }), "fallback | VELK | ERROR");
  // The inner cast runs the object's conversion to int, which throws; the outer one only discards
  // the value. Here Tcl's own message is kept.
  EXPECT_EQ(codeOf([&] { static_cast<void>(static_cast<int>(bound("x"))); }),
            "expected integer but got \"x\" | VELK | VALUE | TCL");
  EXPECT_EQ(codeOf([] { throw CStateException("s", "t", "a"); }),
            "Invalid object state when: a relevant erroneous state: s relevant allowed state: t"
            " | VELK | ERROR");
  EXPECT_EQ(codeOf([] { throw 3.0; }), "fallback | VELK | ERROR");
}

// A sub-command reports what a board-library adapter throws as the library
// call's own failure; anything else as currentCommandError classifies it.
TEST_F(HelpersTest, CurrentSubcommandErrorGivesAdapterFailuresTheLibraryClass)
{
  auto codeOf = [](const std::function<void()>& raise) { return classifiedBy(currentSubcommandError, raise); };
  // Only the status is thrown; the message and the symbolic name in the code are both derived from
  // it.
  EXPECT_EQ(codeOf([] { throw BoardLibraryError(-5); }),
            "Invalid device handle | VELK | LIBRARY | -5 | InvalidHandle");
  // A status without a text still keeps its number in the code, so -77 can be recognised although
  // the message says only "Unknown error".
  EXPECT_EQ(codeOf([] { checkBoardLibraryStatus(-77); }), "Unknown error | VELK | LIBRARY | -77 | UnknownError");
  EXPECT_EQ(codeOf([] { checkBoardLibraryStatus(0); }), "(nothing thrown)");
  EXPECT_EQ(codeOf([] { throw usageError("u"); }), "u | VELK | USAGE");
  EXPECT_EQ(codeOf([] { throw 3.0; }), "fallback | VELK | ERROR");
}

// The framework's exceptions and the interpreter wrapper's evaluation.
#include <string>
#include "tests/unit/tclfixture.h"
#include "tclencap/commanderror.h"
#include "tclencap/exception.h"
#include "tclencap/tclexception.h"

TEST(ExceptionTest, BaseReasonAndCode)
{
  CException e("doing something");
  EXPECT_STREQ(e.ReasonText(), "Unspecified Exception");
  EXPECT_EQ(e.ReasonCode(), -1);
  EXPECT_STREQ(e.WasDoing(), "doing something");
}

TEST(ExceptionTest, LongActionIsCutTo1023Characters)
{
  std::string text(2000, 'a');
  // Index 1022 is the last character kept and 1023 the first one cut, so a limit off by one either
  // way changes the final letter.
  text[1022] = 'b';
  text[1023] = 'c';
  CException e(text);
  std::string kept = e.WasDoing();
  EXPECT_EQ(kept.size(), 1023u);
  EXPECT_EQ(kept.back(), 'b');
  CException copy(e);
  EXPECT_EQ(std::string(copy.WasDoing()), kept);
}

TEST(ExceptionTest, AssignmentReplacesOnlyTheActionText)
{
  CStateException state("true", "false", "first action");
  CException other("second action");
  // The cast selects the base class's assignment. The reason text still quotes the first action
  // afterwards, so it must not be composed anew from the current action.
  static_cast<CException&>(state) = other;
  EXPECT_STREQ(state.WasDoing(), "second action");
  EXPECT_STREQ(state.ReasonText(),
               "Invalid object state when: first action relevant erroneous state: true "
               "relevant allowed state: false");
}

TEST(ExceptionTest, StateExceptionReasonText)
{
  CStateException e("true", "false", "Registering a CTCLObjectCommand - already registered");
  EXPECT_STREQ(e.ReasonText(),
               "Invalid object state when: Registering a CTCLObjectCommand - already registered"
               " relevant erroneous state: true relevant allowed state: false");
  EXPECT_EQ(e.ReasonCode(), -1);
  CStateException copy(e);
  EXPECT_STREQ(copy.ReasonText(), e.ReasonText());
}

TEST(ExceptionTest, StateExceptionUsesTheCutAction)
{
  std::string action(1500, 'x');
  // The action is cut from 1500 to 1023 characters before it enters the reason text; the state
  // texts after it stay whole.
  CStateException e("a", "b", action.c_str());
  std::string expected = "Invalid object state when: " + std::string(1023, 'x') +
                         " relevant erroneous state: a relevant allowed state: b";
  EXPECT_EQ(std::string(e.ReasonText()), expected);
}

class InterpreterTest : public TclFixture {};

TEST_F(InterpreterTest, EvalReturnsTheResult)
{
  // A script's result is that of its last command: 41 is stored, then raised to 42.
  EXPECT_EQ(interp().Eval("set ::x 41; incr ::x"), "42");
}

TEST_F(InterpreterTest, EvalFailureCarriesTheScriptMessage)
{
  try {
    interp().Eval("error {bad thing}");
    // Reached only when Eval returns normally; without it a missing exception would let the test
    // pass.
    FAIL() << "Eval did not throw";
  }
  catch (const CTCLException& e) {
    EXPECT_STREQ(e.ReasonText(), "bad thing");
    EXPECT_EQ(e.ReasonCode(), TCL_ERROR);
    EXPECT_STREQ(e.WasDoing(), "CTCLInterpreter::Eval - Evaluating expression");
    CTCLException copy(e);
    EXPECT_STREQ(copy.ReasonText(), "bad thing");
  }
}

TEST_F(InterpreterTest, SetResultForms)
{
  interp().setResult("one");
  EXPECT_EQ(result(), "one");
  interp().setResult(std::string("two"));
  EXPECT_EQ(result(), "two");
  CTCLObject value = bound("three");
  interp().setResult(value);
  // Compares addresses: the interpreter must hold the very value it was given, not a copy with
  // equal text.
  EXPECT_EQ(Tcl_GetObjResult(raw()), value.getObject());
}

// The framework carries whatever code a package gives it; the detail list is
// the code's last element.
TEST_F(InterpreterTest, CommandErrorSetsAnyPackagesCode)
{
  // Without details the code keeps its two elements; with them the detail list is added as one
  // more element, braced because it contains spaces.
  const struct {
    CCommandError error;
    const char* code;
  } cases[] = {
    {CCommandError("m", {"OTHER", "CLASS"}), "OTHER CLASS"},
    {CCommandError("m", {"OTHER", "CLASS", "two words"}, {"a", "b c"}),
     "OTHER CLASS {two words} {a {b c}}"},
  };
  for (const auto& c : cases) {
    // Clears the error state left by the previous case, so a code that was not set cannot pass on
    // an old one.
    Tcl_ResetResult(raw());
    setErrorCode(interp(), c.error);
    Tcl_Obj* options = Tcl_GetReturnOptions(raw(), TCL_ERROR);
    // The options dictionary arrives without a reference of ours; the one taken here keeps it
    // alive through the lookup and lets the last decrement free it.
    Tcl_IncrRefCount(options);
    Tcl_Obj* key = Tcl_NewStringObj("-errorcode", -1);
    Tcl_Obj* code = nullptr;
    Tcl_DictObjGet(nullptr, options, key, &code);
    // The code is borrowed from the dictionary, so it is read before the release; "(none)" stands
    // in for null, from which no std::string may be built.
    EXPECT_EQ(std::string(code ? Tcl_GetString(code) : "(none)"), c.code);
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
  }
}

// CTCLObjectProcessor: registration, word handling and exception translation.
#include <functional>
#include "tclfixture.h"
#include "tclencap/exception.h"
#include "tclencap/tclobjectprocessor.h"

namespace {

// A command whose operation is supplied by the test.
class ScriptedCommand : public CTCLObjectProcessor
{
public:
  typedef std::function<int(CTCLInterpreter&, std::vector<CTCLObject>&)> Body;

  ScriptedCommand(CTCLInterpreter& interp, const char* name, Body body)
    : CTCLObjectProcessor(interp, name), m_Body(std::move(body))
  {
  }
  int operator()(CTCLInterpreter& interp, std::vector<CTCLObject>& objv) override
  {
    return m_Body(interp, objv);
  }
  void onDelete() override { ++m_Deletions; }

  int m_Deletions = 0;

private:
  Body m_Body;
};

}

class ObjectProcessorTest : public TclFixture {};

TEST_F(ObjectProcessorTest, ThrownValuesBecomeTclErrors)
{
  struct Case
  {
    std::function<void()> raise;
    const char* result;
  };
  const Case cases[] = {
    {[] { throw std::string("string object"); }, "string object"},
    {[] { throw "C string"; }, "C string"},
    {[] { throw CStateException("on", "off", "act"); },
     "Invalid object state when: act relevant erroneous state: on relevant allowed state: off"},
    {[] { throw 42; }, "Unexpected exception type processing a Tcl command"},
  };
  for (const Case& c : cases) {
    ScriptedCommand command(interp(), "thrower", [&](CTCLInterpreter&, std::vector<CTCLObject>&) {
      c.raise();
      return TCL_OK;
    });
    EXPECT_EQ(Tcl_Eval(raw(), "thrower"), TCL_ERROR);
    EXPECT_EQ(result(), c.result);
  }
}

TEST_F(ObjectProcessorTest, ReturnCodeAndResultPassThrough)
{
  ScriptedCommand command(interp(), "answer", [](CTCLInterpreter& in, std::vector<CTCLObject>&) {
    in.setResult("fine");
    return TCL_CONTINUE;
  });
  EXPECT_EQ(eval("list [catch answer message] $message"), "4 fine");
}

TEST_F(ObjectProcessorTest, WordsArriveUnboundWithOneExtraReference)
{
  Tcl_Obj* word = Tcl_NewStringObj("argument", -1);
  Tcl_IncrRefCount(word);
  int countBefore = word->refCount;
  int countInside = 0;
  size_t wordCount = 0;
  bool anyBound = true;
  ScriptedCommand command(interp(), "probe", [&](CTCLInterpreter&, std::vector<CTCLObject>& objv) {
    wordCount = objv.size();
    anyBound = false;
    for (const CTCLObject& w : objv) {
      anyBound = anyBound || w.isBound();
    }
    if (objv.size() > 1) {
      countInside = objv[1].getObject()->refCount;
    }
    return TCL_OK;
  });
  Tcl_Obj* objv[] = {Tcl_NewStringObj("probe", -1), word};
  Tcl_IncrRefCount(objv[0]);
  EXPECT_EQ(Tcl_EvalObjv(raw(), 2, objv, 0), TCL_OK);
  EXPECT_EQ(wordCount, 2u);
  EXPECT_FALSE(anyBound);
  EXPECT_EQ(countInside, countBefore + 1);
  EXPECT_EQ(word->refCount, countBefore);
  EXPECT_EQ(Tcl_EvalObjv(raw(), 1, objv, 0), TCL_OK);
  EXPECT_EQ(wordCount, 1u);
  Tcl_DecrRefCount(objv[0]);
  Tcl_DecrRefCount(word);
}

TEST_F(ObjectProcessorTest, SecondRegistrationIsAStateError)
{
  ScriptedCommand command(interp(), "twice",
                          [](CTCLInterpreter&, std::vector<CTCLObject>&) { return TCL_OK; });
  try {
    command.Register();
    FAIL() << "second registration accepted";
  }
  catch (const CStateException& e) {
    EXPECT_STREQ(e.WasDoing(), "Registering a CTCLObjectCommand - already registered");
  }
}

TEST_F(ObjectProcessorTest, DestructionRemovesTheCommand)
{
  {
    ScriptedCommand command(interp(), "::short::lived",
                            [](CTCLInterpreter&, std::vector<CTCLObject>&) { return TCL_OK; });
    EXPECT_TRUE(command.isRegistered());
    EXPECT_EQ(command.getName(), "::short::lived");
    EXPECT_EQ(eval("info commands ::short::lived"), "::short::lived");
  }
  EXPECT_EQ(eval("info commands ::short::lived"), "");
}

TEST_F(ObjectProcessorTest, ObjectOutlivesCommandDeletedByTcl)
{
  ScriptedCommand command(interp(), "doomed",
                          [](CTCLInterpreter&, std::vector<CTCLObject>&) { return TCL_OK; });
  eval("rename doomed {}");
  EXPECT_EQ(command.m_Deletions, 1);
  EXPECT_TRUE(command.isRegistered());
}

TEST(ObjectProcessorLifetimeTest, ObjectSurvivesDeletionOfItsInterpreter)
{
  Tcl_Interp* raw = Tcl_CreateInterp();
  // The wrapper must not delete the interpreter here: Tcl deletes it below.
  auto* pInterp = new CTCLInterpreter(raw);
  auto* pCommand = new ScriptedCommand(*pInterp, "survivor",
                                       [](CTCLInterpreter&, std::vector<CTCLObject>&) { return TCL_OK; });
  Tcl_DeleteInterp(raw);
  EXPECT_EQ(pCommand->m_Deletions, 1);
  EXPECT_TRUE(pCommand->isRegistered());
  // Like the package, the test leaves both objects allocated: their
  // interpreter is gone and destroying them would call into it.
}

// CTCLObjectProcessor: registration, word handling and exception translation.
#include <functional>
#include "tests/unit/tclfixture.h"
#include "tclencap/exception.h"
#include "tclencap/tclobjectprocessor.h"

namespace {

// A command whose operation is supplied by the test.
class ScriptedCommand : public CTCLObjectProcessor
{
public:
  // The returned int is the Tcl completion code of the command.
  typedef std::function<int(CTCLInterpreter&, std::vector<CTCLObject>&)> Body;

  // The base constructor already registers the command; the tests run it without calling
  // Register() themselves.
  ScriptedCommand(CTCLInterpreter& interp, const char* name, Body body)
    : CTCLObjectProcessor(interp, name), m_Body(std::move(body))
  {
  }
  int operator()(CTCLInterpreter& interp, std::vector<CTCLObject>& objv) override
  {
    // Exceptions are let through on purpose of the tests: turning them into Tcl errors is the base
    // class's work.
    return m_Body(interp, objv);
  }
  ~ScriptedCommand() override { ++destroyed; }

  // Static, so it can be read after an object is gone. It runs on across tests, so each check
  // compares it with a count taken beforehand.
  static int destroyed;

private:
  Body m_Body;
};

int ScriptedCommand::destroyed = 0;

}

class ObjectProcessorTest : public TclFixture {};

TEST_F(ObjectProcessorTest, ThrownValuesBecomeTclErrors)
{
  struct Case
  {
    std::function<void()> raise;
    const char* result;
  };
  // A CStateException gives its own message as the result. Any other type, even one derived from
  // std::exception, gives one fixed text, so "not ours" must not show up.
  const Case cases[] = {
    {[] { throw CStateException("on", "off", "act"); },
     "Invalid object state when: act relevant erroneous state: on relevant allowed state: off"},
    {[] { throw std::runtime_error("not ours"); }, "Unexpected exception type processing a Tcl command"},
    {[] { throw 42; }, "Unexpected exception type processing a Tcl command"},
  };
  for (const Case& c : cases) {
    // Made anew for each case and destroyed at the end of the pass, which frees the name "thrower"
    // for the next.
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
  // catch returns the completion code as a number, and TCL_CONTINUE is 4; the result text travels
  // separately in message.
  EXPECT_EQ(eval("list [catch answer message] $message"), "4 fine");
}

TEST_F(ObjectProcessorTest, WordsArriveUnboundWithOneExtraReference)
{
  Tcl_Obj* word = Tcl_NewStringObj("argument", -1);
  // Keeps the word alive over both calls and gives a steady base count to compare with.
  Tcl_IncrRefCount(word);
  int countBefore = word->refCount;
  int countInside = 0;
  size_t wordCount = 0;
  // Starts as true so that a command that never ran cannot pass the check; the body clears it
  // first.
  bool anyBound = true;
  ScriptedCommand command(interp(), "probe", [&](CTCLInterpreter&, std::vector<CTCLObject>& objv) {
    wordCount = objv.size();
    anyBound = false;
    for (const CTCLObject& w : objv) {
      anyBound = anyBound || w.isBound();
    }
    // The second call below passes the command name alone, so there is no argument to look at.
    if (objv.size() > 1) {
      countInside = objv[1].getObject()->refCount;
    }
    return TCL_OK;
  });
  Tcl_Obj* objv[] = {Tcl_NewStringObj("probe", -1), word};
  // The array is passed straight to Tcl, which expects its caller to hold a reference to each
  // word.
  Tcl_IncrRefCount(objv[0]);
  EXPECT_EQ(Tcl_EvalObjv(raw(), 2, objv, 0), TCL_OK);
  EXPECT_EQ(wordCount, 2u);
  EXPECT_FALSE(anyBound);
  // The extra reference is the wrapper's, and it must be gone again once the call is over.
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
    // Construction was the first registration, so this explicit call is the second.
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
    // The block ends the object's life before the command is looked up again, where an empty
    // answer shows the name is gone.
    EXPECT_EQ(eval("info commands ::short::lived"), "::short::lived");
  }
  EXPECT_EQ(eval("info commands ::short::lived"), "");
}

TEST_F(ObjectProcessorTest, AnObjectItsMakerKeepsOutlivesItsCommand)
{
  ScriptedCommand command(interp(), "kept",
                          [](CTCLInterpreter&, std::vector<CTCLObject>&) { return TCL_OK; });
  int destroyedBefore = ScriptedCommand::destroyed;
  eval("rename kept {}");
  // Tcl has deleted the command, but the object is a local of this test; it must merely note the
  // loss and not be destroyed.
  EXPECT_FALSE(command.isRegistered());
  EXPECT_EQ(ScriptedCommand::destroyed, destroyedBefore);
  // A later command of that name is not the kept object's to delete.
  eval("proc kept {} {return other}");
}

TEST_F(ObjectProcessorTest, ACommandGivenItsObjectFreesItWhenDeleted)
{
  // Renaming to the empty name deletes the command outright; defining a procedure of the same name
  // deletes it by replacement. Both must free the object.
  const char* const deletions[] = {"rename owned {}", "proc owned {} {}"};
  for (const char* deletion : deletions) {
    (new ScriptedCommand(interp(), "owned", [](CTCLInterpreter&, std::vector<CTCLObject>&) {
      return TCL_OK;
    }))->giveToCommand();
    // Read after giveToCommand(), when the test holds no pointer any more: the command is now the
    // object's only owner.
    int destroyedBefore = ScriptedCommand::destroyed;
    eval(deletion);
    EXPECT_EQ(ScriptedCommand::destroyed, destroyedBefore + 1) << deletion;
  }
  // Removes the procedure that the second deletion left under this name.
  eval("rename owned {}");
}

// The call that deletes its own command, or its interpreter, finishes with
// its object alive; the object goes as the call returns.
TEST(ObjectProcessorLifetimeTest, ACallOutlivesTheDeletionsItCauses)
{
  // The first script deletes just the command; the second deletes the whole child interpreter the
  // command is running in.
  const char* const deletions[] = {"rename self {}", "deleteMe"};
  for (const char* deletion : deletions) {
    CTCLInterpreter parent;
    Tcl_Interp* child = Tcl_CreateChild(parent.getInterpreter(), "child", 0);
    // The alias is called in the child but runs in the parent, so the child can order its own
    // deletion.
    Tcl_Eval(parent.getInterpreter(), "interp alias child deleteMe {} interp delete child");
    int destroyedBefore = ScriptedCommand::destroyed;
    bool aliveAfterDeletion = false;
    (new ScriptedCommand(CTCLInterpreter::wrapperOf(child), "self",
                         [&](CTCLInterpreter& in, std::vector<CTCLObject>&) {
      Tcl_Eval(in.getInterpreter(), deletion);
      // This body and its captures are stored in the object itself, so even this line needs the
      // object alive after the deletion.
      aliveAfterDeletion = ScriptedCommand::destroyed == destroyedBefore;
      in.setResult("finished");
      return TCL_OK;
    }))->giveToCommand();
    EXPECT_EQ(Tcl_Eval(parent.getInterpreter(), "child eval self"), TCL_OK) << deletion;
    EXPECT_STREQ(Tcl_GetStringResult(parent.getInterpreter()), "finished");
    EXPECT_TRUE(aliveAfterDeletion) << deletion;
    // Exactly one more: the postponed destruction has happened by the time the call is back, and
    // not twice.
    EXPECT_EQ(ScriptedCommand::destroyed, destroyedBefore + 1) << deletion;
  }
}

TEST(ObjectProcessorLifetimeTest, DeletingTheInterpreterFreesAnObjectGivenToItsCommand)
{
  // On the heap, so the interpreter can be deleted in mid-test and the count read afterwards.
  CTCLInterpreter* pInterp = new CTCLInterpreter;
  (new ScriptedCommand(*pInterp, "owned",
                       [](CTCLInterpreter&, std::vector<CTCLObject>&) { return TCL_OK; }))
    ->giveToCommand();
  int destroyedBefore = ScriptedCommand::destroyed;
  delete pInterp;
  EXPECT_EQ(ScriptedCommand::destroyed, destroyedBefore + 1);
}

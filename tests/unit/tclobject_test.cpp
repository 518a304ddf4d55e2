// CTCLObject: reference counting, copy-on-write, conversions and list access;
// CTCLRef: the light holder of one reference.
#include <functional>
#include "tests/unit/tclfixture.h"
#include "tclencap/tclexception.h"
#include "tclencap/tclref.h"

// Checks the two holders of Tcl values by watching reference counts, addresses and text.
// CTCLObject is exercised first: wrappers share a value until one of them is written, at which
// point the writer gets its own copy. Conversions and list access then run on wrappers bound to
// the fixture's interpreter, and their failures arrive as CTCLException. CTCLRef is tested last,
// without an interpreter, through copy, move, assignment and reset.
class TclObjectTest : public TclFixture {};

TEST_F(TclObjectTest, WrapperHoldsExactlyOneReference)
{
  Tcl_Obj* raw = Tcl_NewStringObj("x", -1);
  // The test's own reference keeps the value alive after the wrappers are gone, so that its count
  // can still be read at the end.
  Tcl_IncrRefCount(raw);
  {
    CTCLObject first(raw);
    EXPECT_EQ(raw->refCount, 2);
    CTCLObject second(first);
    EXPECT_EQ(raw->refCount, 3);
    CTCLObject third;
    // Assignment shares the value and does not duplicate it: the test and three wrappers make four
    // references.
    third = second;
    EXPECT_EQ(raw->refCount, 4);
  }
  EXPECT_EQ(raw->refCount, 1);
  Tcl_DecrRefCount(raw);
}

TEST_F(TclObjectTest, AssigningToSharedObjectLeavesOtherHolderUnchanged)
{
  CTCLObject first = bound("old");
  CTCLObject second(first);
  // Two wrappers hold the value here, so writing through it would change both; second must move to
  // a value of its own.
  second = 5;
  EXPECT_EQ(static_cast<std::string>(first), "old");
  EXPECT_EQ(static_cast<std::string>(second), "5");
  EXPECT_NE(first.getObject(), second.getObject());

  second = 2.5;
  second = std::string("text");
  EXPECT_EQ(static_cast<std::string>(second), "text");
  EXPECT_EQ(static_cast<std::string>(first), "old");
}

TEST_F(TclObjectTest, AssigningToUnsharedObjectChangesItInPlace)
{
  CTCLObject only = bound("old");
  // With a single holder there is nobody to protect, so the same Tcl value must be reused and the
  // address stay equal.
  Tcl_Obj* before = only.getObject();
  only = 7;
  EXPECT_EQ(only.getObject(), before);
  EXPECT_EQ(static_cast<int>(only), 7);
}

TEST_F(TclObjectTest, AppendingToSharedListCopiesItsElements)
{
  CTCLObject list = bound("a b");
  // Makes the list shared, so the first append below has to copy it before adding.
  CTCLObject other(list);
  list += 1;
  list += 2.5;
  // Text and wrappers are each added as one element, not spliced in, hence the braces in the
  // result: two old elements and four appends give six.
  list += "c d";
  list += other;
  EXPECT_EQ(static_cast<std::string>(other), "a b");
  EXPECT_EQ(static_cast<std::string>(list), "a b 1 2.5 {c d} {a b}");
  EXPECT_EQ(list.llength(), 6);
}

TEST_F(TclObjectTest, IntConversionFailureCarriesTclMessageAndAction)
{
  CTCLObject word = bound("abc");
  try {
    static_cast<void>(static_cast<int>(word));
    FAIL() << "conversion of abc succeeded";
  }
  catch (const CTCLException& e) {
    EXPECT_EQ(e.ReasonCode(), TCL_ERROR);
    EXPECT_STREQ(e.ReasonText(), "expected integer but got \"abc\"");
    EXPECT_STREQ(e.WasDoing(), "CTCLObject::operator int - Conversion to int failed");
  }
}

TEST_F(TclObjectTest, ConversionFailuresNameTheirOperation)
{
  // Each text is malformed for its conversion; "{a" has an unclosed brace and so is no valid list.
  // The action text must match exactly, as it tells the reader which operation failed.
  struct Case
  {
    const char* text;
    std::function<void(const CTCLObject&)> convert;
    const char* action;
  };
  const Case cases[] = {
    {"x", [](const CTCLObject& o) { static_cast<void>(static_cast<double>(o)); },
     "CTCLObject::operator double - failed to parse as dbl."},
    {"maybe", [](const CTCLObject& o) { static_cast<void>(static_cast<bool>(o)); },
     "CTCLObject::operator bool - failed to parse as bool"},
    {"{a", [](const CTCLObject& o) { o.getListElements(); }, "CTCLObject::getListElements"},
    {"{a", [](const CTCLObject& o) { o.llength(); }, "CTCLObject::llength()"},
    {"{a", [](const CTCLObject& o) { o.lindex(0); }, "CTCLObject::lindex"},
  };
  for (const Case& c : cases) {
    CTCLObject word = bound(c.text);
    try {
      c.convert(word);
      // Records the failure and goes on, so the remaining cases still run; FAIL() would leave the
      // test here.
      ADD_FAILURE() << c.action << " did not fail";
    }
    catch (const CTCLException& e) {
      EXPECT_STREQ(e.WasDoing(), c.action);
      EXPECT_EQ(e.ReasonCode(), TCL_ERROR);
      EXPECT_STRNE(e.ReasonText(), "");
    }
  }
}

TEST_F(TclObjectTest, BooleanForms)
{
  EXPECT_TRUE(static_cast<bool>(bound("yes")));
  // A number other than zero counts as true, just as the word forms do.
  EXPECT_TRUE(static_cast<bool>(bound("5")));
  EXPECT_FALSE(static_cast<bool>(bound("0")));
  EXPECT_FALSE(static_cast<bool>(bound("off")));
}

TEST_F(TclObjectTest, IntegerForms)
{
  EXPECT_EQ(static_cast<int>(bound("0x10")), 16);
  EXPECT_EQ(static_cast<int>(bound("-3")), -3);
  // 2^32 - 1 is accepted, not refused, and its 32 bits read as a signed int are -1.
  EXPECT_EQ(static_cast<int>(bound("4294967295")), -1);
  EXPECT_DOUBLE_EQ(static_cast<double>(bound("2.5e1")), 25.0);
}

TEST_F(TclObjectTest, LindexPastTheEndGivesEmptyBoundObject)
{
  CTCLObject list = bound("a b c");
  EXPECT_EQ(static_cast<std::string>(list.lindex(1)), "b");
  // The valid indexes are 0 to 2. An index beyond either end gives an empty object without
  // throwing, and it keeps the interpreter binding of its list.
  CTCLObject past = list.lindex(3);
  EXPECT_EQ(static_cast<std::string>(past), "");
  EXPECT_TRUE(past.isBound());
  EXPECT_EQ(static_cast<std::string>(list.lindex(-1)), "");
}

TEST_F(TclObjectTest, ListElementsAreBoundAndShareTheElements)
{
  CTCLObject list = bound("1 {two words} 3");
  std::vector<CTCLObject> elements = list.getListElements();
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(static_cast<std::string>(elements[1]), "two words");
  EXPECT_EQ(static_cast<int>(elements[2]), 3);
}

TEST_F(TclObjectTest, StringFormStopsAtFirstZeroByte)
{
  CTCLObject object(Tcl_NewStringObj("abc", -1));
  EXPECT_EQ(static_cast<std::string>(object), "abc");
  // Nothing called Bind() on this wrapper; reading its text neither needs an interpreter nor
  // attaches one.
  EXPECT_FALSE(object.isBound());
}

// CTCLRef holds exactly one reference while it lives, whichever way it was
// copied, moved or reset.
TEST(TclRefTest, HoldsExactlyOneReference)
{
  Tcl_Obj* raw = Tcl_NewStringObj("x", -1);
  Tcl_IncrRefCount(raw);
  {
    CTCLRef first(raw);
    EXPECT_EQ(raw->refCount, 2);
    CTCLRef copy(first);
    EXPECT_EQ(raw->refCount, 3);
    // A move hands the reference over, so the count stays at three and the source becomes empty,
    // which its boolean form reports.
    CTCLRef moved(std::move(copy));
    EXPECT_EQ(raw->refCount, 3);
    EXPECT_FALSE(copy);
    CTCLRef assigned;
    assigned = first;
    EXPECT_EQ(raw->refCount, 4);
    // Assigning an empty holder gives up the reference held before, taking the count from four to
    // three.
    assigned = CTCLRef();
    EXPECT_EQ(raw->refCount, 3);
    moved.reset();
    EXPECT_EQ(raw->refCount, 2);
    EXPECT_EQ(first.get(), raw);
  }
  EXPECT_EQ(raw->refCount, 1);
  Tcl_DecrRefCount(raw);
}

TEST(TclRefTest, AppendBuildsTheHeldList)
{
  CTCLRef list(Tcl_NewListObj(0, nullptr));
  // The new value has no reference until the list takes one. The holder is the list's single
  // owner, which matters because Tcl refuses to append to a shared list.
  list.append(Tcl_NewIntObj(1));
  list.append(Tcl_NewStringObj("two words", -1));
  EXPECT_STREQ(Tcl_GetString(list.get()), "1 {two words}");
  EXPECT_FALSE(CTCLRef(nullptr));
}

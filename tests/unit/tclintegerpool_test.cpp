// CTCLIntegerPool: shared values inside its range, new values outside.
#include "tests/unit/tclfixture.h"
#include "tclencap/tclintegerpool.h"

// Checks who owns the values a CTCLIntegerPool hands out: at both ends of its range the pool keeps
// one shared value alive by its own reference, while outside it each call makes a new value that
// nobody holds yet.
class IntegerPoolTest : public TclFixture {};

TEST_F(IntegerPoolTest, ValuesInRangeAreSharedAndKeptAlive)
{
  CTCLIntegerPool pool;
  Tcl_Obj* first = pool.integer(0);
  Tcl_Obj* last = pool.integer(65535);
  EXPECT_EQ(pool.integer(0), first);
  EXPECT_EQ(pool.integer(65535), last);
  // The pool's own reference is the only one, even after two calls for 0: integer() adds none for
  // its caller.
  EXPECT_EQ(first->refCount, 1);
  Tcl_WideInt value = 0;
  ASSERT_EQ(Tcl_GetWideIntFromObj(nullptr, last, &value), TCL_OK);
  EXPECT_EQ(value, 65535);
}

TEST_F(IntegerPoolTest, ValuesOutsideTheRangeAreNewEachTime)
{
  CTCLIntegerPool pool;
  // The first two lie just outside the range. The last is 2^32 - 1, which would come back as -1 if
  // it were cut to a signed 32-bit number.
  for (int64_t outside : {int64_t(-1), int64_t(65536), int64_t(-2147483648LL), int64_t(4294967295LL)}) {
    Tcl_Obj* a = pool.integer(outside);
    Tcl_Obj* b = pool.integer(outside);
    EXPECT_NE(a, b) << outside;
    EXPECT_EQ(a->refCount, 0) << outside;
    Tcl_WideInt value = 0;
    ASSERT_EQ(Tcl_GetWideIntFromObj(nullptr, a, &value), TCL_OK);
    EXPECT_EQ(value, outside);
    // A value with count zero belongs to the caller; taking a reference and dropping it frees the
    // value. Both stay alive until here, so the comparison of their addresses above is meaningful.
    Tcl_IncrRefCount(a);
    Tcl_DecrRefCount(a);
    Tcl_IncrRefCount(b);
    Tcl_DecrRefCount(b);
  }
}

TEST_F(IntegerPoolTest, ValuesInListsOutliveThePool)
{
  CTCLObject list(Tcl_NewListObj(0, nullptr));
  {
    CTCLIntegerPool pool;
    // The list takes its own reference for each append, so the shared 7 still has two when the
    // pool drops its one.
    Tcl_ListObjAppendElement(nullptr, list.getObject(), pool.integer(7));
    Tcl_ListObjAppendElement(nullptr, list.getObject(), pool.integer(7));
  }
  EXPECT_EQ(static_cast<std::string>(list), "7 7");
}

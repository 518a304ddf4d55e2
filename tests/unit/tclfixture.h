// Test fixture giving each test a fresh Tcl interpreter and its wrapper, and
// a helper for the message texts that the code under test throws.
#ifndef TESTS_UNIT_TCLFIXTURE_H
#define TESTS_UNIT_TCLFIXTURE_H

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include "velkerrors/velkerrors.h"
#include "tclencap/tclinterpreter.h"
#include "tclencap/tclobject.h"

// The message text that action throws, or a note that it threw none.
inline std::string thrownBy(const std::function<void()>& action)
{
  try {
    action();
  }
  catch (const CCommandError& error) {
    return error.message();
  }
  catch (const std::exception& error) {
    return error.what();
  }
  return "(nothing thrown)";
}

class TclFixture : public ::testing::Test
{
protected:
  TclFixture() : m_Interp(std::make_unique<CTCLInterpreter>()) {}

  Tcl_Interp* raw() const { return m_Interp->getInterpreter(); }
  CTCLInterpreter& interp() { return *m_Interp; }

  // A wrapper bound to this test's interpreter holding the given text.
  CTCLObject bound(const char* text)
  {
    CTCLObject object(Tcl_NewStringObj(text, -1));
    object.Bind(m_Interp.get());
    return object;
  }

  std::string result() const { return Tcl_GetStringResult(raw()); }
  std::string eval(const char* script)
  {
    Tcl_Eval(raw(), script);
    return result();
  }

  std::unique_ptr<CTCLInterpreter> m_Interp;
};

#endif

// CTCLObjectProcessor turns an object into a Tcl object command: construction
// registers the command, every invocation reaches operator() with the words
// wrapped as CTCLObjects, and an exception that escapes it becomes the
// call's Tcl error here, through reportFailure: the one place where a
// command's failures turn into Tcl results.
//
// Who owns the object: its maker, until giveToCommand hands it to its Tcl
// command. From then on the command owns it: Tcl deletes the object when it
// deletes the command (`rename ... {}`, a new command of the same name, or
// deletion of the interpreter). A call in progress keeps the object, and
// its interpreter, alive until it returns, so a script run by the call (an
// event serviced inside it) may delete either.
#ifndef TCLENCAP_TCLOBJECTPROCESSOR_H
#define TCLENCAP_TCLOBJECTPROCESSOR_H

#include <string>
#include <vector>
#include "tclencap/tclobject.h"

class CTCLObjectProcessor : public CTCLInterpreterObject
{
public:
  CTCLObjectProcessor(CTCLInterpreter& interp, std::string name);
  // Deletes the Tcl command when it still exists.
  ~CTCLObjectProcessor() override;
  CTCLObjectProcessor(const CTCLObjectProcessor&) = delete;
  CTCLObjectProcessor& operator=(const CTCLObjectProcessor&) = delete;

  virtual int operator()(CTCLInterpreter& interp, std::vector<CTCLObject>& objv) = 0;
  // Called inside the catch block of a call whose operator() threw: sets the
  // interpreter's result (and whatever else a script sees of the error)
  // from the exception in flight. Here: a CException's ReasonText, and for
  // anything else "Unexpected exception type processing a Tcl command".
  virtual void reportFailure(CTCLInterpreter& interp, const std::vector<CTCLObject>& objv);

  // Hands the object, made with new, to its command (see above). The caller
  // keeps no ownership; while the command exists, the object does too.
  void giveToCommand() { m_fOwnedByCommand = true; }

  void Register();
  void Unregister();

  // True while the Tcl command exists.
  bool isRegistered() const { return m_fRegistered; }
  const std::string& getName() const { return m_Name; }
  Tcl_Command getToken() const { return m_Token; }

private:
  static int commandCallback(ClientData pData, Tcl_Interp* pInterp, int objc,
                             Tcl_Obj* const objv[]);
  static void deleteCallback(ClientData pData);

  Tcl_Command m_Token;
  bool m_fRegistered;
  bool m_fOwnedByCommand = false;
  std::string m_Name;
};

#endif

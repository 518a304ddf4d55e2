// CTCLObjectProcessor turns an object into a Tcl object command: construction
// registers the command, every invocation reaches operator() with the words
// wrapped as CTCLObjects, and exceptions that escape it become Tcl errors.
#ifndef TCLENCAP_TCLOBJECTPROCESSOR_H
#define TCLENCAP_TCLOBJECTPROCESSOR_H

#include <string>
#include <vector>
#include "tclobject.h"

class CTCLObjectProcessor : public CTCLInterpreterObject
{
public:
  CTCLObjectProcessor(CTCLInterpreter& interp, std::string name);
  ~CTCLObjectProcessor() override;
  CTCLObjectProcessor(const CTCLObjectProcessor&) = delete;
  CTCLObjectProcessor& operator=(const CTCLObjectProcessor&) = delete;

  virtual int operator()(CTCLInterpreter& interp, std::vector<CTCLObject>& objv) = 0;
  // Called when Tcl deletes the command; the object itself stays.
  virtual void onDelete();

  void Register();
  void Unregister();

  bool isRegistered() const { return m_fRegistered; }
  const std::string& getName() const { return m_Name; }
  Tcl_Command getToken() const { return m_Token; }

  static int commandCallback(ClientData pData, Tcl_Interp* pInterp, int objc,
                             Tcl_Obj* const objv[]);
  static void deleteCallback(ClientData pData);

private:
  Tcl_Command m_Token;
  bool m_fRegistered;
  std::string m_Name;
};

#endif

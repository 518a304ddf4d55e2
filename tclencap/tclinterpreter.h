// CTCLInterpreter wraps a Tcl interpreter. A wrapper made without an
// interpreter makes one and deletes it when destroyed; a wrapper given an
// interpreter never deletes it. wrapperOf gives the one wrapper that an
// interpreter owns itself, for the objects that live as long as it does.
#ifndef TCLENCAP_TCLINTERPRETER_H
#define TCLENCAP_TCLINTERPRETER_H

#include <string>
#include <tcl.h>

class CTCLObject;

class CTCLInterpreter
{
public:
  // Makes a new interpreter, owned by this wrapper.
  CTCLInterpreter();
  // Wraps an interpreter that someone else owns.
  explicit CTCLInterpreter(Tcl_Interp* pInterp);
  virtual ~CTCLInterpreter();
  CTCLInterpreter(const CTCLInterpreter&) = delete;
  CTCLInterpreter& operator=(const CTCLInterpreter&) = delete;

  // The interpreter's own wrapper, made at the first call: Tcl deletes it
  // with the interpreter, after the interpreter's commands.
  static CTCLInterpreter& wrapperOf(Tcl_Interp* pInterp);

  Tcl_Interp* getInterpreter() const { return m_pInterp; }

  void setResult(const char* text);
  void setResult(const std::string& text);
  void setResult(const CTCLObject& value);

  // Evaluates script at global level; a failure throws CTCLException whose
  // ReasonText is the script's error message.
  std::string Eval(const std::string& script);

private:
  Tcl_Interp* m_pInterp;
  bool m_fOwnsInterpreter;
};

#endif

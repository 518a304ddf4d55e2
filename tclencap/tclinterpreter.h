// CTCLInterpreter wraps a Tcl interpreter. Destroying the wrapper deletes the
// interpreter, so only the interpreter's owner may destroy it.
#ifndef TCLENCAP_TCLINTERPRETER_H
#define TCLENCAP_TCLINTERPRETER_H

#include <string>
#include <tcl.h>

class CTCLObject;

class CTCLInterpreter
{
public:
  explicit CTCLInterpreter(Tcl_Interp* pInterp);
  virtual ~CTCLInterpreter();
  CTCLInterpreter(const CTCLInterpreter&) = delete;
  CTCLInterpreter& operator=(const CTCLInterpreter&) = delete;

  Tcl_Interp* getInterpreter() const { return m_pInterp; }

  void setResult(const char* text);
  void setResult(const std::string& text);
  void setResult(const CTCLObject& value);

  // Evaluates script at global level; a failure throws CTCLException whose
  // ReasonText is the script's error message.
  std::string Eval(const std::string& script);

private:
  Tcl_Interp* m_pInterp;
};

#endif

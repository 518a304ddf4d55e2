// CTCLInterpreter: result setting and global evaluation on a wrapped interpreter.
#include "tclinterpreter.h"

#include "tclexception.h"
#include "tclobject.h"

CTCLInterpreter::CTCLInterpreter(Tcl_Interp* pInterp) : m_pInterp(pInterp) {}

CTCLInterpreter::~CTCLInterpreter()
{
  Tcl_DeleteInterp(m_pInterp);
}

void CTCLInterpreter::setResult(const char* text)
{
  Tcl_SetObjResult(m_pInterp, Tcl_NewStringObj(text, -1));
}

void CTCLInterpreter::setResult(const std::string& text)
{
  setResult(text.c_str());
}

void CTCLInterpreter::setResult(const CTCLObject& value)
{
  Tcl_SetObjResult(m_pInterp, value.getObject());
}

std::string CTCLInterpreter::Eval(const std::string& script)
{
  int status = Tcl_EvalEx(m_pInterp, script.c_str(), -1, TCL_EVAL_GLOBAL);
  if (status != TCL_OK) {
    throw CTCLException(*this, status, "CTCLInterpreter::Eval - Evaluating expression");
  }
  return Tcl_GetStringResult(m_pInterp);
}

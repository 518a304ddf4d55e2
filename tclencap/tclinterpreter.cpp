// CTCLInterpreter: who deletes the interpreter, result setting and global
// evaluation on a wrapped interpreter.
#include "tclencap/tclinterpreter.h"

#include "tclencap/tclexception.h"
#include "tclencap/tclobject.h"

namespace {

// Ties a wrapper object to a Tcl interpreter, with lifetime running in one of two directions. The
// constructor chosen fixes the ownership flag, which decides whether the destructor deletes the
// interpreter. A wrapper from wrapperOf is instead stored under this key in the interpreter's
// associated data, and goes when the interpreter does.
const char kWrapperKey[] = "tclencap::CTCLInterpreter";

// Tcl deletes an interpreter's associated data after its commands.
void deleteWrapper(ClientData pData, Tcl_Interp*)
{
  delete static_cast<CTCLInterpreter*>(pData);
}

}

CTCLInterpreter::CTCLInterpreter() : m_pInterp(Tcl_CreateInterp()), m_fOwnsInterpreter(true) {}

CTCLInterpreter::CTCLInterpreter(Tcl_Interp* pInterp)
  : m_pInterp(pInterp), m_fOwnsInterpreter(false)
{
}

CTCLInterpreter::~CTCLInterpreter()
{
  if (m_fOwnsInterpreter) {
    Tcl_DeleteInterp(m_pInterp);
  }
}

CTCLInterpreter& CTCLInterpreter::wrapperOf(Tcl_Interp* pInterp)
{
  auto* pWrapper = static_cast<CTCLInterpreter*>(Tcl_GetAssocData(pInterp, kWrapperKey, nullptr));
  if (!pWrapper) {
    // This must be the non-owning kind: it is destroyed during the interpreter's own deletion,
    // where an owning wrapper would call Tcl_DeleteInterp again.
    pWrapper = new CTCLInterpreter(pInterp);
    Tcl_SetAssocData(pInterp, kWrapperKey, deleteWrapper, pWrapper);
  }
  return *pWrapper;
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
    // The exception copies the interpreter's result as it is built, so later commands cannot
    // change its message.
    throw CTCLException(*this, status, "CTCLInterpreter::Eval - Evaluating expression");
  }
  return Tcl_GetStringResult(m_pInterp);
}

// CTCLException: captures Tcl's error message when a Tcl call fails.
#include "tclencap/tclexception.h"

CTCLException::CTCLException(CTCLInterpreter& interp, int status, const char* action)
  : CTCLInterpreterObject(&interp),
    CException(action),
    m_nStatus(status),
    m_ResultText(Tcl_GetStringResult(interp.getInterpreter()))
{
}

const char* CTCLException::ReasonText() const
{
  return m_ResultText.c_str();
}

int CTCLException::ReasonCode() const
{
  return m_nStatus;
}

// CTCLException: a Tcl call failed. Keeps the call's status and the message
// that Tcl left in the interpreter result at the time of the failure.
#ifndef TCLENCAP_TCLEXCEPTION_H
#define TCLENCAP_TCLEXCEPTION_H

#include <string>
#include "tclencap/exception.h"
#include "tclencap/tclinterpreterobject.h"

class CTCLException : public CTCLInterpreterObject, public CException
{
public:
  CTCLException(CTCLInterpreter& interp, int status, const char* action);
  CTCLException(const CTCLException& rhs) = default;
  CTCLException& operator=(const CTCLException& rhs) = default;

  const char* ReasonText() const override;
  int ReasonCode() const override;

private:
  int m_nStatus;
  std::string m_ResultText;
};

#endif

// CCommandError: a command failure that a script can tell apart from others.
// It carries the message (the Tcl result) and the words of the error code
// (-errorcode). A code may end in a detail list (the words a command
// expected, for example), given as one more element of the code.
//
// The framework knows no particular scheme of codes: each package builds its
// own classes of failure over this type (the velkdigitizer package's are in
// velkerrors/velkerrors.h).
#ifndef TCLENCAP_COMMANDERROR_H
#define TCLENCAP_COMMANDERROR_H

#include <exception>
#include <string>
#include <vector>

class CTCLInterpreter;

class CCommandError : public std::exception
{
public:
  CCommandError(std::string message, std::vector<std::string> errorCode,
                std::vector<std::string> detail = {});

  const std::string& message() const { return m_Message; }
  const char* what() const noexcept override { return m_Message.c_str(); }
  // The words of the code, without the detail list.
  const std::vector<std::string>& errorCode() const { return m_ErrorCode; }
  // When not empty: the last element of the code, itself a list.
  const std::vector<std::string>& detail() const { return m_Detail; }

private:
  std::string m_Message;
  std::vector<std::string> m_ErrorCode;
  std::vector<std::string> m_Detail;
};

// Makes the error's code the interpreter's -errorcode; the result and the
// error information are left as they are.
void setErrorCode(CTCLInterpreter& interp, const CCommandError& error);

#endif

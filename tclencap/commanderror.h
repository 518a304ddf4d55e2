// CCommandError: a command failure that a script can tell apart from others.
// It carries the message (the Tcl result) and the words of the error code
// (-errorcode), whose first word is always VELK and whose second names the
// class of failure. A code may end in a detail list (the words a command
// expected, for example), given as one more element of the code.
//
// The builders below are the classes every command of the package shares;
// doc/velkdigitizer.md lists the whole scheme.
#ifndef TCLENCAP_COMMANDERROR_H
#define TCLENCAP_COMMANDERROR_H

#include <cstdint>
#include <string>
#include <vector>

class CTCLInterpreter;

class CCommandError
{
public:
  CCommandError(std::string message, std::vector<std::string> errorCode,
                std::vector<std::string> detail = {});

  const std::string& message() const { return m_Message; }
  // The words of the code, without the detail list.
  const std::vector<std::string>& errorCode() const { return m_ErrorCode; }
  // When not empty: the last element of the code, itself a list.
  const std::vector<std::string>& detail() const { return m_Detail; }

private:
  std::string m_Message;
  std::vector<std::string> m_ErrorCode;
  std::vector<std::string> m_Detail;
};

// VELK ERROR: a failure of no more specific class.
CCommandError plainError(const std::string& message);
// VELK USAGE: the command has the wrong number of words.
CCommandError usageError(const std::string& message);
// VELK SUBCOMMAND word {known sub-commands}
CCommandError subcommandError(const std::string& message, const std::string& word,
                              std::vector<std::string> known);
// VELK HANDLE name: no open handle of that name.
CCommandError handleError(const std::string& message, const std::string& name);
// VELK VALUE kind ?word?: a word is not the kind of value expected.
CCommandError valueError(const std::string& message, const char* kind);
CCommandError valueError(const std::string& message, const char* kind, const std::string& word);
// VELK VALUE WORD word {expected words}
CCommandError wordError(const std::string& message, const std::string& word,
                        std::vector<std::string> expected);
// VELK LIBRARY code name: a library operation returned a failure code.
CCommandError libraryError(const std::string& message, int32_t code, const std::string& name);
// VELK REPORTED value: the library reported a value that has no word.
CCommandError reportedValueError(const std::string& message, int32_t value);

// VELK FILE id: a system call on a file failed; id is the error's symbolic
// name (ENOENT, EISDIR, ...).
CCommandError fileError(const std::string& message, const std::string& id);
// VELK FORMAT: a data file holds something its format does not allow.
CCommandError formatError(const std::string& message);

// Inside a catch block: the exception being handled as a command error.
// Thrown texts and CExceptions become VELK ERROR, a CTCLException (a value
// Tcl's own conversion refused) VELK VALUE TCL; any other kind gives
// fallback as a VELK ERROR.
CCommandError currentCommandError(const char* fallback);

// Makes the error's code the interpreter's -errorcode; the result and the
// error information are left as they are.
void setErrorCode(CTCLInterpreter& interp, const CCommandError& error);

#endif

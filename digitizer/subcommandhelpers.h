// Building blocks of every ::VELK::digitizer sub-command: word conversions
// with the caller's failure message, handle lookup, word tables, library
// error texts and error reporting. Failures are thrown as
// CCommandErrors: the message text and the error code of its class.
#ifndef DIGITIZER_SUBCOMMANDHELPERS_H
#define DIGITIZER_SUBCOMMANDHELPERS_H

#include <cstdint>
#include <string>
#include "velkerrors/velkerrors.h"
#include "tclencap/tclobject.h"
#include "digitizer/wordtables.h"

int32_t getInteger(const CTCLObject& word, const char* message);
bool getBoolean(const CTCLObject& word, const char* message);
std::string getString(const CTCLObject& word, const char* message);

// The handle registry's namespace of the digitizer's board handles.
extern const char* const kHandleNamespace;

// The library board handle registered under the word's text in kHandleNamespace.
int32_t getHandle(const CTCLObject& word);

void setIntResult(CTCLInterpreter& interp, int32_t value);

int32_t lookupEnum(const WordTable& table, const std::string& word, const char* message);
// The first word, in byte order, whose value is the given one.
std::string lookupEnumName(const WordTable& table, int32_t value, const char* message);
std::string lookupEnumName(const CodeTable& table, int32_t value, const char* message);

std::string libraryErrorText(int32_t code);
// The failure of a library call: the code's message, VELK LIBRARY code name.
CCommandError libraryFailure(int32_t code);
// Throws the code's failure when a library call did not succeed.
void checkLibraryStatus(int32_t code);

// Inside a catch block of a sub-command: the exception being handled as a
// command error. A failure that a board-library adapter reported becomes the
// code's failure as checkLibraryStatus gives it; any other kind is taken as
// currentCommandError takes it.
CCommandError currentSubcommandError(const char* fallback);

// Inside a catch block: the message of the exception being handled (a
// thrown text, or a CException's reason), or fallback for any other kind.
std::string currentExceptionMessage(const char* fallback);

// Makes the message the interpreter result, appends the command's words to
// the error information and sets the error code (VELK ERROR for a bare
// message).
void reportCommandError(CTCLInterpreter& interp, const CTCLObjectVector& objv,
                        const std::string& message);
void reportCommandError(CTCLInterpreter& interp, const CTCLObjectVector& objv,
                        const CCommandError& error);

#endif

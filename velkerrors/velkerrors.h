// The VELK error-code scheme of the velkdigitizer package: the classes of
// failure that ::VELK::digitizer and ::VELK::binaryin share, each built as a
// CCommandError whose code starts with VELK and whose second word names the
// class. doc/velkdigitizer.md lists the whole scheme.
//
// Where it sits: in the Tcl layer, over tclencap (whose CCommandError it
// builds on and whose exceptions it classifies) and under the package's
// commands (digitizer/, datafiles/), which throw its errors.
#ifndef VELKERRORS_VELKERRORS_H
#define VELKERRORS_VELKERRORS_H

#include <cstdint>
#include <string>
#include <vector>
#include "tclencap/commanderror.h"
#include "tclencap/subcommandtable.h"

// VELK ERROR: a failure of no more specific class.
CCommandError plainError(const std::string& message);
// VELK USAGE: the command has the wrong number of words.
CCommandError usageError(const std::string& message);
CCommandError usageError(const WrongWordCount& failure);
// VELK SUBCOMMAND word {known sub-commands}
CCommandError subcommandError(const std::string& message, const std::string& word,
                              std::vector<std::string> known);
CCommandError subcommandError(const UnknownSubcommand& failure);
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
// VELK FAMILY family: the board is of a family the command does not serve.
CCommandError familyError(const std::string& message, const std::string& family);

// VELK FILE id: a system call on a file failed; id is the error's symbolic
// name (ENOENT, EISDIR, ...).
CCommandError fileError(const std::string& message, const std::string& id);
// VELK STREAM id: a record stream failed; id is UNSUPPORTED, ENDPOINT,
// TIMEOUT or REFUSED.
CCommandError streamError(const std::string& message, const std::string& id);
// VELK FORMAT: a data file holds something its format does not allow.
CCommandError formatError(const std::string& message);

// Inside a catch block: the exception being handled as a command error.
// A sub-command table's failures become VELK USAGE and VELK SUBCOMMAND, the
// handle registry's errors and CExceptions VELK ERROR, a CTCLException (a
// value Tcl's own conversion refused) VELK VALUE TCL; any other kind gives
// fallback as a VELK ERROR.
CCommandError currentCommandError(const char* fallback);

#endif

// Sub-command helpers of ::VELK::digitizer.
#include "digitizer/subcommandhelpers.h"

#include "boardlibrary/libraryerror.h"
#include "tclencap/handleregistry.h"

// Converts Tcl words to C++ values and table codes, and carries failures back to the script. The
// conversions and lookups throw; a sub-command's catch block turns the exception being handled
// into a command error, and reportCommandError puts that into the interpreter's result, error
// trace and error code. Nothing here keeps state between calls; handles come from the shared
// HandleRegistry.
const char* const kHandleNamespace = "VELK";

namespace {

// The word's text for an error code; empty when it cannot be taken.
std::string wordText(const CTCLObject& word)
{
  try {
    return static_cast<std::string>(word);
  }
  catch (...) {
    // Runs while another error is being built, so an exception escaping here would replace the
    // INTEGER or BOOLEAN error.
    return std::string();
  }
}

std::vector<std::string> tableWords(const WordTable& table)
{
  std::vector<std::string> words;
  for (const auto& entry : table) {
    words.push_back(entry.first);
  }
  return words;
}

}

int32_t getInteger(const CTCLObject& word, const char* message)
{
  try {
    return static_cast<int>(word);
  }
  catch (...) {
    throw valueError(message, "INTEGER", wordText(word));
  }
}

bool getBoolean(const CTCLObject& word, const char* message)
{
  try {
    return static_cast<bool>(word);
  }
  catch (...) {
    throw valueError(message, "BOOLEAN", wordText(word));
  }
}

std::string getString(const CTCLObject& word, const char* message)
{
  try {
    return static_cast<std::string>(word);
  }
  catch (...) {
    // Carries no word text, since taking that text is what just failed.
    throw valueError(message, "STRING");
  }
}

int32_t getHandle(const CTCLObject& word)
{
  std::string name = static_cast<std::string>(word);
  int32_t handle = HandleRegistry::instance().findHandle(kHandleNamespace, name);
  // The registry reports a miss through two special values, so both are ruled out before the
  // number is returned as a handle.
  if (handle == HandleRegistry::kNoSuchNamespace) {
    throw handleError("Namespace VELK does not exist", name);
  }
  if (handle == HandleRegistry::kNoSuchHandle) {
    throw handleError("The handle: VELK::" + name + " does not exist", name);
  }
  return handle;
}

void setIntResult(CTCLInterpreter& interp, int32_t value)
{
  CTCLObject result;
  result.Bind(&interp);
  result = static_cast<int>(value);
  interp.setResult(result);
}

int32_t lookupEnum(const WordTable& table, const std::string& word, const char* message)
{
  auto entry = table.find(word);
  if (entry == table.end()) {
    throw wordError(message, word, tableWords(table));
  }
  return entry->second;
}

std::string lookupEnumName(const WordTable& table, int32_t value, const char* message)
{
  // The map is keyed by word, so finding a value means walking it; the walk's byte order settles
  // which of several words sharing a code wins.
  for (const auto& entry : table) {
    if (entry.second == value) {
      return entry.first;
    }
  }
  throw reportedValueError(message, value);
}

std::string lookupEnumName(const CodeTable& table, int32_t value, const char* message)
{
  auto entry = table.find(value);
  if (entry == table.end()) {
    throw reportedValueError(message, value);
  }
  return entry->second;
}

void checkLibraryStatus(int32_t code)
{
  if (code != 0) {
    throw libraryFailure(code);
  }
}

void reportCommandError(CTCLInterpreter& interp, const CTCLObjectVector& objv,
                        const std::string& message)
{
  reportCommandError(interp, objv, plainError(message));
}

void reportCommandError(CTCLInterpreter& interp, const CTCLObjectVector& objv,
                        const CCommandError& error)
{
  Tcl_Interp* pInterp = interp.getInterpreter();
  // The result is set first because Tcl starts the error trace from the current result, which puts
  // the message at its head.
  Tcl_SetObjResult(pInterp, Tcl_NewStringObj(error.message().c_str(), -1));
  Tcl_AddErrorInfo(pInterp, " Processing VELK digitizer command:\n");
  CTCLObject command;
  command.Bind(&interp);
  for (const CTCLObject& word : objv) {
    command += word;
  }
  Tcl_AppendObjToErrorInfo(pInterp, command.getObject());
  setErrorCode(interp, error);
}

CCommandError currentSubcommandError(const char* fallback)
{
  try {
    // Rethrows the exception being handled so that its type can be matched; with none being
    // handled, this would end the process through std::terminate.
    throw;
  }
  catch (const BoardLibraryError& failure) {
    return libraryFailure(failure.status());
  }
  catch (...) {
    // The rethrown exception is still current here, so currentCommandError can examine it in turn.
    return currentCommandError(fallback);
  }
}

std::string currentExceptionMessage(const char* fallback)
{
  return currentCommandError(fallback).message();
}

// Sub-command helpers of ::VELK::digitizer.
#include "subcommandhelpers.h"

#include "tclencap/exception.h"
#include "tclencap/handleregistry.h"

namespace {

const char* const kHandleNamespace = "VELK";

}

void requireAtLeast(const CTCLObjectVector& objv, std::size_t count, const char* message)
{
  if (objv.size() < count) {
    throw std::string(message);
  }
}

void requireExactly(const CTCLObjectVector& objv, std::size_t count, const char* message)
{
  if (objv.size() != count) {
    throw std::string(message);
  }
}

void requireAtMost(const CTCLObjectVector& objv, std::size_t count, const char* message)
{
  if (objv.size() > count) {
    throw std::string(message);
  }
}

int32_t getInteger(const CTCLObject& word, const char* message)
{
  try {
    return static_cast<int>(word);
  }
  catch (...) {
    throw std::string(message);
  }
}

bool getBoolean(const CTCLObject& word, const char* message)
{
  try {
    return static_cast<bool>(word);
  }
  catch (...) {
    throw std::string(message);
  }
}

std::string getString(const CTCLObject& word, const char* message)
{
  try {
    return static_cast<std::string>(word);
  }
  catch (...) {
    throw std::string(message);
  }
}

int32_t getHandle(const CTCLObject& word)
{
  std::string name = static_cast<std::string>(word);
  int32_t handle = HandleRegistry::instance().findHandle(kHandleNamespace, name);
  if (handle == HandleRegistry::kNoSuchNamespace) {
    throw std::string("Namespace VELK does not exist");
  }
  if (handle == HandleRegistry::kNoSuchHandle) {
    throw std::string("The handle: VELK::") + name + " does not exist";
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
    throw std::string(message);
  }
  return entry->second;
}

std::string lookupEnumName(const WordTable& table, int32_t value, const char* message)
{
  for (const auto& entry : table) {
    if (entry.second == value) {
      return entry.first;
    }
  }
  throw std::string(message);
}

std::string lookupEnumName(const CodeTable& table, int32_t value, const char* message)
{
  auto entry = table.find(value);
  if (entry == table.end()) {
    throw std::string(message);
  }
  return entry->second;
}

void checkLibraryStatus(int32_t code)
{
  if (code != 0) {
    throw libraryErrorText(code);
  }
}

void reportCommandError(CTCLInterpreter& interp, const CTCLObjectVector& objv,
                        const std::string& message)
{
  Tcl_Interp* pInterp = interp.getInterpreter();
  Tcl_SetObjResult(pInterp, Tcl_NewStringObj(message.c_str(), -1));
  Tcl_AddErrorInfo(pInterp, " Processing VELK digitizer command:\n");
  CTCLObject command;
  command.Bind(&interp);
  for (const CTCLObject& word : objv) {
    command += word;
  }
  Tcl_AppendObjToErrorInfo(pInterp, command.getObject());
}

std::string currentExceptionMessage(const char* fallback)
{
  try {
    throw;
  }
  catch (std::string message) {
    return message;
  }
  catch (const char* message) {
    return message;
  }
  catch (const CException& exception) {
    return exception.ReasonText();
  }
  catch (...) {
    return fallback;
  }
}

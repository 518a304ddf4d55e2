// VELK::binaryin open|read|close: the sub-command table, the handle table and
// the process-wide handle counter. Failures arrive here as exceptions and
// leave as the command's error result.
#include "tclbinaryin.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include "velkerrors/velkerrors.h"
#include "tclencap/exception.h"

namespace {

// Numbers of the handle names; shared by every interpreter of the process.
std::atomic<uint32_t> handleCounter{0};

// Tcl's symbolic name of a system error number (ENOENT, ...).
std::string errorId(int error)
{
  // Tcl_ErrnoId takes no argument and names whatever errno holds, so the number has to be stored
  // there first; the previous errno is lost.
  errno = error;
  return Tcl_ErrnoId();
}

void fail(CTCLInterpreter& interp, const CCommandError& error)
{
  interp.setResult(error.message());
  setErrorCode(interp, error);
}

}

// Each handler takes exactly one argument, so one message per row covers every wrong word count.
// The row order is also the order of the names given with an unknown sub-command error.
const CTCLBinaryIn::SubCommand CTCLBinaryIn::kSubCommands[] = {
  {"open", &CTCLBinaryIn::open, "Open requires a filename"},
  {"read", &CTCLBinaryIn::read, "Read requires a handle"},
  {"close", &CTCLBinaryIn::close, "Handle required for Close subcommand"},
};

CTCLBinaryIn::CTCLBinaryIn(CTCLInterpreter& interp, std::string name)
  : CTCLObjectProcessor(interp, std::move(name))
{
  Tcl_CallWhenDeleted(interp.getInterpreter(), interpreterDeleted, this);
}

CTCLBinaryIn::~CTCLBinaryIn()
{
  // Withdraws the registration with the same function and pointer that made it; otherwise a later
  // deletion of the interpreter would call back into a destroyed object.
  Tcl_DontCallWhenDeleted(getInterpreter()->getInterpreter(), interpreterDeleted, this);
}

void CTCLBinaryIn::interpreterDeleted(ClientData pData, Tcl_Interp*)
{
  // Empties only the table; the command object itself is left for its own destructor.
  static_cast<CTCLBinaryIn*>(pData)->m_Files.clear();
}

int CTCLBinaryIn::operator()(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  try {
    dispatch(interp, objv);
    return TCL_OK;
  }
  catch (const CCommandError& error) {
    fail(interp, error);
  }
  catch (const std::string& message) {
    fail(interp, plainError(message));
  }
  catch (const CSystemError& failure) {
    fail(interp, fileError(failure.what(), errorId(failure.error())));
  }
  catch (const std::exception& failure) {
    fail(interp, plainError(failure.what()));
  }
  catch (const CException& failure) {
    fail(interp, plainError(failure.ReasonText()));
  }
  return TCL_ERROR;
}

void CTCLBinaryIn::dispatch(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  if (objv.size() < 2) {
    throw usageError("A subcommand, at least is required");
  }
  std::string word(objv[1]);
  for (const SubCommand& subCommand : kSubCommands) {
    if (word == subCommand.name) {
      // The three words are command, sub-command and argument: "VELK::binaryin read" has two and
      // gets "Read requires a handle", and so does a call with four.
      if (objv.size() != 3) {
        throw usageError(subCommand.wrongWordCount);
      }
      (this->*subCommand.handler)(interp, std::string(objv[2]));
      return;
    }
  }
  throw subcommandError(word + " is not a valid subcommand", word, subcommandNames());
}

std::vector<std::string> CTCLBinaryIn::subcommandNames()
{
  std::vector<std::string> names;
  for (const SubCommand& subCommand : kSubCommands) {
    names.push_back(subCommand.name);
  }
  return names;
}

void CTCLBinaryIn::open(CTCLInterpreter& interp, const std::string& path)
{
  // The file is opened before a number is taken, so a failed open uses up no handle name and
  // leaves the table unchanged. fetch_add answers the value before the increment, which makes the
  // first handle binaryin_0.
  std::unique_ptr<CDataFile> file(new CDataFile(path));
  std::string handle = "binaryin_" + std::to_string(handleCounter.fetch_add(1));
  m_Files[handle] = std::move(file);
  interp.setResult(handle);
}

void CTCLBinaryIn::read(CTCLInterpreter& interp, const std::string& handle)
{
  auto entry = m_Files.find(handle);
  if (entry == m_Files.end()) {
    throw handleError(handle + "  is not a valid binary input handle", handle);
  }
  // When the reader answers no record, no result is set here and the command still ends with
  // TCL_OK.
  std::optional<CTCLObject> record = m_Reader.read(entry->second->descriptor());
  if (record) {
    interp.setResult(*record);
  }
}

void CTCLBinaryIn::close(CTCLInterpreter&, const std::string& handle)
{
  // For a map, erase answers 0 or 1, so one call both closes the file and tells whether the handle
  // existed.
  if (m_Files.erase(handle) == 0) {
    throw handleError(handle + " is not a valid binary input handle", handle);
  }
}

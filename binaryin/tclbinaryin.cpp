// VELK::binaryin open|read|close: the sub-command table, the handle table and
// the process-wide handle counter. Failures arrive here as exceptions and
// leave as the command's error result.
#include "tclbinaryin.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include "tclencap/exception.h"

namespace {

// Numbers of the handle names; shared by every interpreter of the process.
std::atomic<uint32_t> handleCounter{0};

}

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
  Tcl_DontCallWhenDeleted(getInterpreter()->getInterpreter(), interpreterDeleted, this);
}

void CTCLBinaryIn::interpreterDeleted(ClientData pData, Tcl_Interp*)
{
  static_cast<CTCLBinaryIn*>(pData)->m_Files.clear();
}

int CTCLBinaryIn::operator()(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  try {
    dispatch(interp, objv);
    return TCL_OK;
  }
  catch (const std::string& message) {
    interp.setResult(message);
  }
  catch (const std::exception& failure) {
    interp.setResult(failure.what());
  }
  catch (const CException& failure) {
    interp.setResult(failure.ReasonText());
  }
  return TCL_ERROR;
}

void CTCLBinaryIn::dispatch(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  if (objv.size() < 2) {
    throw std::string("A subcommand, at least is required");
  }
  std::string word(objv[1]);
  for (const SubCommand& subCommand : kSubCommands) {
    if (word == subCommand.name) {
      if (objv.size() != 3) {
        throw std::string(subCommand.wrongWordCount);
      }
      (this->*subCommand.handler)(interp, std::string(objv[2]));
      return;
    }
  }
  throw word + " is not a valid subcommand";
}

void CTCLBinaryIn::open(CTCLInterpreter& interp, const std::string& path)
{
  std::unique_ptr<CDataFile> file(new CDataFile(path));
  std::string handle = "binaryin_" + std::to_string(handleCounter.fetch_add(1));
  m_Files[handle] = std::move(file);
  interp.setResult(handle);
}

void CTCLBinaryIn::read(CTCLInterpreter& interp, const std::string& handle)
{
  auto entry = m_Files.find(handle);
  if (entry == m_Files.end()) {
    throw handle + "  is not a valid binary input handle";
  }
  std::optional<CTCLObject> record = m_Reader.read(entry->second->descriptor());
  if (record) {
    interp.setResult(*record);
  }
}

void CTCLBinaryIn::close(CTCLInterpreter&, const std::string& handle)
{
  if (m_Files.erase(handle) == 0) {
    throw handle + " is not a valid binary input handle";
  }
}

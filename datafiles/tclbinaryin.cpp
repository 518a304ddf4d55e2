// VELK::binaryin open|read|close: the sub-command table, the handle table and
// the process-wide handle counter. Failures arrive here as exceptions and
// leave as the command's error result.
#include "datafiles/tclbinaryin.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include "velkerrors/velkerrors.h"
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
  : CDataFileCommand(interp, std::move(name), "binaryin_", handleCounter)
{
}

void CTCLBinaryIn::dispatch(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  if (objv.size() < 2) {
    throw usageError("A subcommand, at least is required");
  }
  std::string word(objv[1]);
  for (const SubCommand& subCommand : kSubCommands) {
    if (word == subCommand.name) {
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
  interp.setResult(addFile(std::make_unique<CDataFile>(path)));
}

void CTCLBinaryIn::read(CTCLInterpreter& interp, const std::string& handle)
{
  CDataFile* file = findFile(handle);
  if (!file) {
    throw handleError(handle + "  is not a valid binary input handle", handle);
  }
  std::optional<CTCLObject> record = m_Reader.read(file->descriptor());
  if (record) {
    interp.setResult(*record);
  }
}

void CTCLBinaryIn::close(CTCLInterpreter&, const std::string& handle)
{
  if (!closeFile(handle)) {
    throw handleError(handle + " is not a valid binary input handle", handle);
  }
}

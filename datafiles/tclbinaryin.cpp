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

const SubcommandTable<DataFileHandler<CTCLBinaryIn>>& CTCLBinaryIn::subcommands()
{
  // Never destroyed: commands on other threads may still run while the
  // process exits.
  static const auto& table = *new SubcommandTable<DataFileHandler<CTCLBinaryIn>>(
    {
      {"open", wordsBetween(3, 3, "Open requires a filename"), &CTCLBinaryIn::open},
      {"read", wordsBetween(3, 3, "Read requires a handle"), &CTCLBinaryIn::read},
      {"close", wordsBetween(3, 3, "Handle required for Close subcommand"), &CTCLBinaryIn::close},
    },
    "A subcommand, at least is required", unknownDataFileSubcommand);
  return table;
}

CTCLBinaryIn::CTCLBinaryIn(CTCLInterpreter& interp, std::string name)
  : CDataFileCommand(interp, std::move(name), "binaryin_", handleCounter)
{
}

void CTCLBinaryIn::dispatch(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  runSubcommand(*this, subcommands(), interp, objv);
}

// VELK::binaryin open path
void CTCLBinaryIn::open(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  interp.setResult(addFile(std::make_unique<CDataFile>(std::string(objv[2]))));
}

// VELK::binaryin read handle: the file's next record.
void CTCLBinaryIn::read(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  const std::string handle(objv[2]);
  CDataFile* file = findFile(handle);
  if (!file) {
    throw handleError(handle + "  is not a valid binary input handle", handle);
  }
  std::optional<CTCLObject> record = m_Reader.read(file->descriptor());
  if (record) {
    interp.setResult(*record);
  }
}

// VELK::binaryin close handle
void CTCLBinaryIn::close(CTCLInterpreter&, std::vector<CTCLObject>& objv)
{
  const std::string handle(objv[2]);
  if (!closeFile(handle)) {
    throw handleError(handle + " is not a valid binary input handle", handle);
  }
}

// CDataFileCommand: what the data-file commands VELK::binaryin and
// VELK::binaryout share: the table of a command's open files by handle name
// (<prefix>N, numbered by a counter the caller keeps for the whole process),
// closing every file when the command ends (deleted, or with its
// interpreter), the run of its sub-command table's rows, and turning each
// failure into the command's error result and -errorcode.
//
// A command, its table and its files belong to the thread of its
// interpreter; only the counter is shared between threads.
#ifndef DATAFILES_DATAFILECOMMAND_H
#define DATAFILES_DATAFILECOMMAND_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "tclencap/subcommandtable.h"
#include "tclencap/tclinterpreter.h"
#include "tclencap/tclobjectprocessor.h"

// Inside a catch block: the failure's message as the result and its code:
// command errors as they are, the sub-command table's failures as usage and
// sub-command errors, the record-format core's errors by their kind, any
// other std::exception as VELK ERROR.
void reportDataFileFailure(CTCLInterpreter& interp);

// A data-file command's sub-command handler.
template <class Command>
using DataFileHandler = void (Command::*)(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);

// The message for a sub-command word no row names: "<word> is not a valid
// subcommand".
std::string unknownDataFileSubcommand(const std::string& word);

// Runs the handler of the row that objv[1] names; what the table's lookup
// throws (see SubcommandTable::select) becomes the command's usage or
// sub-command error.
template <class Command>
void runSubcommand(Command& command, const SubcommandTable<DataFileHandler<Command>>& table, CTCLInterpreter& interp,
                   std::vector<CTCLObject>& objv)
{
  (command.*table.select(objv).handler)(interp, objv);
}

template <class File>
class CDataFileCommand : public CTCLObjectProcessor
{
public:
  CDataFileCommand(CTCLInterpreter& interp, std::string name, const char* handlePrefix,
                   std::atomic<uint32_t>& handleCounter)
    : CTCLObjectProcessor(interp, std::move(name)), m_HandlePrefix(handlePrefix),
      m_HandleCounter(handleCounter)
  {
  }

  int operator()(CTCLInterpreter& interp, std::vector<CTCLObject>& objv) override
  {
    dispatch(interp, objv);
    return TCL_OK;
  }
  void reportFailure(CTCLInterpreter& interp, const std::vector<CTCLObject>&) override
  {
    reportDataFileFailure(interp);
  }

protected:
  virtual void dispatch(CTCLInterpreter& interp, std::vector<CTCLObject>& objv) = 0;

  // Enters an open file under a new handle name and answers the name.
  std::string addFile(std::unique_ptr<File> file)
  {
    std::string handle = m_HandlePrefix + std::to_string(m_HandleCounter.fetch_add(1));
    m_Files[handle] = std::move(file);
    return handle;
  }
  // The open file of a handle; nullptr when there is none.
  File* findFile(const std::string& handle)
  {
    auto entry = m_Files.find(handle);
    return entry == m_Files.end() ? nullptr : entry->second.get();
  }
  // Takes a handle's file out of the table (the handle is gone); nullptr
  // when there is none.
  std::unique_ptr<File> takeFile(const std::string& handle)
  {
    auto entry = m_Files.find(handle);
    if (entry == m_Files.end()) {
      return nullptr;
    }
    std::unique_ptr<File> file = std::move(entry->second);
    m_Files.erase(entry);
    return file;
  }
  // Closes a handle's file; false when there is none.
  bool closeFile(const std::string& handle) { return m_Files.erase(handle) != 0; }

private:
  std::string m_HandlePrefix;
  std::atomic<uint32_t>& m_HandleCounter;
  // Open files by handle name; dropping an entry closes its file.
  std::map<std::string, std::unique_ptr<File>> m_Files;
};

#endif

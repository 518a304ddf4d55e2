// CTCLBinaryIn: the VELK::binaryin command, which opens binary data files,
// hands back their records one at a time as dictionaries, and closes them.
// Files are known to scripts by handle names binaryin_0, binaryin_1, ...
// numbered by one counter shared by the whole process.
#ifndef DATAFILES_TCLBINARYIN_H
#define DATAFILES_TCLBINARYIN_H

#include <string>
#include <vector>
#include "datafiles/datafilecommand.h"
#include "recordformat/datafile.h"
#include "datafiles/recorddictionary.h"

class CTCLBinaryIn : public CDataFileCommand<CDataFile>
{
public:
  CTCLBinaryIn(CTCLInterpreter& interp, std::string name);

private:
  typedef void (CTCLBinaryIn::*Handler)(CTCLInterpreter& interp, const std::string& argument);
  struct SubCommand
  {
    const char* name;
    Handler handler;
    const char* wrongWordCount;
  };
  static const SubCommand kSubCommands[];

  void dispatch(CTCLInterpreter& interp, std::vector<CTCLObject>& objv) override;
  // The sub-command names, in table order.
  static std::vector<std::string> subcommandNames();
  void open(CTCLInterpreter& interp, const std::string& path);
  void read(CTCLInterpreter& interp, const std::string& handle);
  void close(CTCLInterpreter& interp, const std::string& handle);

  CRecordDictionaryReader m_Reader;
};

#endif

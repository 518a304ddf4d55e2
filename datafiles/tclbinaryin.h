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
  // The sub-command table: one for the process, made at its first use.
  static const SubcommandTable<DataFileHandler<CTCLBinaryIn>>& subcommands();

  void dispatch(CTCLInterpreter& interp, std::vector<CTCLObject>& objv) override;
  void open(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  void read(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  void close(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);

  CRecordDictionaryReader m_Reader;
};

#endif

// CTCLBinaryIn: the VELK::binaryin command, which opens binary data files,
// hands back their records one at a time as dictionaries, and closes them.
// Files are known to scripts by handle names binaryin_0, binaryin_1, ...
// numbered by one counter shared by the whole process.
#ifndef BINARYIN_TCLBINARYIN_H
#define BINARYIN_TCLBINARYIN_H

#include <map>
#include <memory>
#include <string>
#include <vector>
#include "datafile.h"
#include "recordreader.h"
#include "tclencap/tclobjectprocessor.h"

class CTCLBinaryIn : public CTCLObjectProcessor
{
public:
  CTCLBinaryIn(CTCLInterpreter& interp, std::string name);
  ~CTCLBinaryIn() override;

  int operator()(CTCLInterpreter& interp, std::vector<CTCLObject>& objv) override;

private:
  typedef void (CTCLBinaryIn::*Handler)(CTCLInterpreter& interp, const std::string& argument);
  struct SubCommand
  {
    const char* name;
    Handler handler;
    const char* wrongWordCount;
  };
  static const SubCommand kSubCommands[];

  void dispatch(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  void open(CTCLInterpreter& interp, const std::string& path);
  void read(CTCLInterpreter& interp, const std::string& handle);
  void close(CTCLInterpreter& interp, const std::string& handle);

  // Tcl's callback when the interpreter is deleted: closes every open file,
  // which no script can reach any more.
  static void interpreterDeleted(ClientData pData, Tcl_Interp* pInterp);

  // Open files by handle name; the table owns them, so dropping an entry
  // closes its file.
  std::map<std::string, std::unique_ptr<CDataFile>> m_Files;
  CRecordReader m_Reader;
};

#endif

// CTCLBinaryOut: the VELK::binaryout command, which creates or appends to
// binary data files and writes records, given as the dictionaries that
// VELK::binaryin read answers, in the format VELK::binaryin reads. Files are
// known to scripts by handle names binaryout_0, binaryout_1, ... numbered by
// one counter shared by the whole process.
//
// The command, its files and its record buffer belong to the thread of its
// interpreter; deleting the interpreter closes its files.
#ifndef BINARYIN_TCLBINARYOUT_H
#define BINARYIN_TCLBINARYOUT_H

#include <cstddef>
#include <string>
#include <vector>
#include "datafilecommand.h"
#include "recordformat/recordwriter.h"

class CTCLBinaryOut : public CDataFileCommand<CRecordFileWriter>
{
public:
  CTCLBinaryOut(CTCLInterpreter& interp, std::string name);

private:
  typedef void (CTCLBinaryOut::*Handler)(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  struct SubCommand
  {
    const char* name;
    std::size_t minimumWords;
    std::size_t maximumWords;
    Handler handler;
    const char* usage;
  };
  static const SubCommand kSubCommands[];

  void dispatch(CTCLInterpreter& interp, std::vector<CTCLObject>& objv) override;
  static std::vector<std::string> subcommandNames();
  void open(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  void write(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  void info(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  void close(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);

  CRecordFileWriter& writerOf(const std::string& handle);
  // Fills m_Builder from a record dictionary; throws before anything is
  // written when a key is missing, unknown or out of range.
  void encode(Tcl_Interp* pInterp, Tcl_Obj* record);
  void setField(const RecordLayout& layout, std::size_t field, Tcl_Obj* value);
  void setArray(Tcl_Interp* pInterp, const RecordLayout& layout, std::size_t array, Tcl_Obj* value);

  CRecordBuilder m_Builder;
  std::vector<unsigned char> m_Batch;  // the records of one write, kept for the next
};

#endif

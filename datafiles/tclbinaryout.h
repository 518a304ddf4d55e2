// CTCLBinaryOut: the VELK::binaryout command, which creates or appends to
// binary data files, or opens record streams to other processes, and writes
// records, given as the dictionaries that VELK::binaryin read answers, in
// the format VELK::binaryin reads. Files and streams are known to scripts by
// handle names binaryout_0, binaryout_1, ... numbered by one counter shared
// by the whole process.
//
// The command, its files and streams and its record buffer belong to the
// thread of its interpreter; deleting the interpreter closes its files and
// drops its streams (without their end marks).
#ifndef DATAFILES_TCLBINARYOUT_H
#define DATAFILES_TCLBINARYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "datafiles/datafilecommand.h"
#include "recordformat/recordwriter.h"
#include "stream/streamsender.h"

// What a VELK::binaryout handle writes to: a data file or a record stream,
// exactly one of the two.
struct COutputSink
{
  std::unique_ptr<CRecordFileWriter> file;
  std::unique_ptr<CStreamSender> stream;

  // Writes the records whose bytes follow one another in batch, whole.
  void write(const std::vector<unsigned char>& batch, uint32_t records);
};

class CTCLBinaryOut : public CDataFileCommand<COutputSink>
{
public:
  CTCLBinaryOut(CTCLInterpreter& interp, std::string name);

private:
  // The sub-command table: one for the process, made at its first use.
  static const SubcommandTable<DataFileHandler<CTCLBinaryOut>>& subcommands();

  void dispatch(CTCLInterpreter& interp, std::vector<CTCLObject>& objv) override;
  void open(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  void write(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  void info(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  void close(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  void connect(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);
  void publish(CTCLInterpreter& interp, std::vector<CTCLObject>& objv);

  COutputSink& sinkOf(const std::string& handle);
  // A stream of the mode to the endpoint in objv[2], with the options of
  // the words after it; answers its handle.
  std::string addStream(CTCLInterpreter& interp, std::vector<CTCLObject>& objv, CStreamSender::Mode mode);
  // Fills m_Builder from a record dictionary; throws before anything is
  // written when a key is missing, unknown or out of range.
  void encode(Tcl_Interp* pInterp, Tcl_Obj* record);
  void setField(const RecordLayout& layout, std::size_t field, Tcl_Obj* value);
  void setArray(Tcl_Interp* pInterp, const RecordLayout& layout, std::size_t array, Tcl_Obj* value);

  CRecordBuilder m_Builder;
  std::vector<unsigned char> m_Batch;  // the records of one write, kept for the next
};

#endif

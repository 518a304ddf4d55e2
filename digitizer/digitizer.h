// CDigitizer: the ::VELK::digitizer command. Its command operation
// dispatches the sub-command named by word 1 to a handler; every failure is
// thrown and becomes a Tcl error whose information names the command's words.
//
// Commands on different threads: each interpreter that loads the package
// has its own command object, owned by its Tcl command and used only on the
// interpreter's thread, with everything it holds (interrupt registrations,
// correction tables, integer pool, event clock); nothing guards them, as no
// other thread reaches them. What the commands of a process share takes its
// own lock for each operation and is never held across a call to the board
// library or to Tcl: the handle registry (so a handle name opened in one
// interpreter is known in every other), the set of running interrupt waits
// that the exit handler stops, the readout crew and its count of
// holds, and the data-file commands' handle counters (atomic). Calls into
// the board library from two threads are not serialised by the package: a
// script drives each board from one interpreter, and the simulated library
// takes a lock of its own for each board.
#ifndef DIGITIZER_DIGITIZER_H
#define DIGITIZER_DIGITIZER_H

#include <string>
#include <vector>
#include "digitizer/correctioncache.h"
#include "digitizer/eventservice.h"
#include "digitizer/interruptregistry.h"
#include "digitizer/readoutcrew.h"
#include "digitizer/settingrow.h"
#include "tclencap/tclevent.h"
#include "tclencap/tclintegerpool.h"
#include "tclencap/subcommandtable.h"
#include "tclencap/tclobjectprocessor.h"
#include "digitizer/wordtables.h"

class CDigitizer : public CTCLObjectProcessor
{
public:
  explicit CDigitizer(CTCLInterpreter& interp);
  ~CDigitizer() override;

  int operator()(CTCLInterpreter& interp, CTCLObjectVector& objv) override;
  // Every failure as a CCommandError: its message, its error code, and the
  // command's words in the error information.
  void reportFailure(CTCLInterpreter& interp, const CTCLObjectVector& objv) override;

private:
  typedef int (CDigitizer::*Member)(CTCLInterpreter&, CTCLObjectVector&);

  // What a sub-command word runs: a handler of its own, or (with no
  // member) a setting row.
  struct Handler
  {
    Member member;
    const SettingRow* setting;
  };
  // Every sub-command, in byte order of its name: one table for the
  // process, made at its first use.
  static const SubcommandTable<Handler>& subcommands();

  // Sub-commands with handlers of their own.
  int open(CTCLInterpreter& interp, CTCLObjectVector& objv);
  int close(CTCLInterpreter& interp, CTCLObjectVector& objv);
  int writeRegister(CTCLInterpreter& interp, CTCLObjectVector& objv);
  int getInfo(CTCLInterpreter& interp, CTCLObjectVector& objv);
  int32_t lookupConnectionType(const std::string& word) const;
  int onInterrupt(CTCLInterpreter& interp, CTCLObjectVector& objv);
  int onVmeInterrupt(CTCLInterpreter& interp, CTCLObjectVector& objv);
  int readEvents(CTCLInterpreter& interp, CTCLObjectVector& objv);
  int readEvents316(CTCLInterpreter& interp, CTCLObjectVector& objv);
  int32_t lookupReadMode(const CTCLObject& word) const;
  void requireX316Family(const std::string& handleName, int32_t handle) const;
  int traceToList(CTCLInterpreter& interp, CTCLObjectVector& objv);
  int floatsToSamples(CTCLInterpreter& interp, CTCLObjectVector& objv);
  int decimate(CTCLInterpreter& interp, CTCLObjectVector& objv);
  int clip(CTCLInterpreter& interp, CTCLObjectVector& objv);

  // Table-driven sub-commands.
  static const std::vector<SettingRow>& settingRows();
  int runSetting(const SettingRow& row, CTCLInterpreter& interp, CTCLObjectVector& objv);
  LibraryValues takeArguments(const SettingRow& row, const CTCLObjectVector& objv) const;
  uint32_t argumentValue(const Argument& argument, const CTCLObject& word) const;
  CTCLObject outputValue(CTCLInterpreter& interp, const Output& output, uint32_t value) const;
  void setOutputs(CTCLInterpreter& interp, const std::vector<Output>& outputs,
                  const LibraryValues& values) const;

  // The interrupt registrations of this interpreter, and their hooks.
  InterruptRegistry m_Interrupts;
  // Correction tables of the "xx316" boards read from, by library handle.
  CorrectionCache m_Corrections;
  // Shared small integers for traceToList and the readouts' entries.
  CTCLIntegerPool m_Integers;
  // The readouts' clock of event servicing.
  EventService m_EventService;
  // This command's hold on the process's readout crew.
  ReadoutCrewHold m_ReadoutCrewHold;
};

#endif

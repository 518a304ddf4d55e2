// CDigitizer: the ::VELK::digitizer command. Its command operation
// dispatches the sub-command named by word 1 to a handler and turns every
// failure into a Tcl error whose information names the command's words.
#ifndef DIGITIZER_DIGITIZER_H
#define DIGITIZER_DIGITIZER_H

#include <functional>
#include <map>
#include <string>
#include "tclencap/tclmutex.h"
#include "tclencap/tclobjectprocessor.h"
#include "wordtables.h"

class CDigitizer : public CTCLObjectProcessor
{
public:
  typedef std::function<int(CTCLInterpreter&, CTCLObjectVector&)> Handler;

  explicit CDigitizer(CTCLInterpreter& interp);
  ~CDigitizer() override;

  int operator()(CTCLInterpreter& interp, CTCLObjectVector& objv) override;

private:
  void fillWordTables();
  int dispatch(const Handler& handler, CTCLInterpreter& interp, CTCLObjectVector& objv);

  std::map<std::string, Handler> m_Subcommands;
  WordTable m_ConnectionTypes;
  CodeTable m_FormFactors;
  CodeTable m_Families;
  WordTable m_TriggerModes;
  WordTable m_ZeroSuppressionModes;
  WordTable m_RunSynchronizationModes;
  WordTable m_MonitorOutputs;
  WordTable m_Magnifications;
  WordTable m_ReadModes;
  WordTable m_IOLevels;

  // Shared by every digitizer command of the process; created by the first.
  static CTCLMutex* s_pMutex;
};

#endif

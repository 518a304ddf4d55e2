// CDigitizer construction and sub-command dispatch.
#include "digitizer/digitizer.h"

#include "digitizer/subcommandhelpers.h"

CDigitizer::CDigitizer(CTCLInterpreter& interp)
  : CTCLObjectProcessor(interp, "::VELK::digitizer"), m_Interrupts(interp)
{
  registerSubcommands();
}

CDigitizer::~CDigitizer() = default;

void CDigitizer::registerSubcommands()
{
  addSubcommand("open", &CDigitizer::open);
  addSubcommand("close", &CDigitizer::close);
  addSubcommand("writeRegister", &CDigitizer::writeRegister);
  addSubcommand("getInfo", &CDigitizer::getInfo);
  addSubcommand("onInterrupt", &CDigitizer::onInterrupt);
  addSubcommand("onVmeInterrupt", &CDigitizer::onVmeInterrupt);
  for (const SettingRow& row : settingRows()) {
    m_Subcommands[row.name] = [this, &row](CTCLInterpreter& interp, CTCLObjectVector& objv) {
      return runSetting(row, interp, objv);
    };
  }
  addSubcommand("readEvents", &CDigitizer::readEvents);
  addSubcommand("readEvents316", &CDigitizer::readEvents316);
  addSubcommand("traceToList", &CDigitizer::traceToList);
  addSubcommand("floatsToSamples", &CDigitizer::floatsToSamples);
  addSubcommand("decimate", &CDigitizer::decimate);
  addSubcommand("clip", &CDigitizer::clip);
}

std::vector<std::string> CDigitizer::subcommandNames() const
{
  std::vector<std::string> names;
  for (const auto& entry : m_Subcommands) {
    names.push_back(entry.first);
  }
  return names;
}

void CDigitizer::addSubcommand(const std::string& name, Member handler)
{
  m_Subcommands[name] = [this, handler](CTCLInterpreter& interp, CTCLObjectVector& objv) {
    return (this->*handler)(interp, objv);
  };
}

int CDigitizer::operator()(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  if (objv.size() < 2) {
    throw usageError("Insufficient command line parameters");
  }
  for (CTCLObject& word : objv) {
    word.Bind(&interp);
  }
  std::string name = static_cast<std::string>(objv[1]);
  auto subcommand = m_Subcommands.find(name);
  if (subcommand == m_Subcommands.end()) {
    throw subcommandError("Invalid subcommand", name, subcommandNames());
  }
  return subcommand->second(interp, objv);
}

void CDigitizer::reportFailure(CTCLInterpreter& interp, const CTCLObjectVector& objv)
{
  reportCommandError(interp, objv, currentSubcommandError("Subcommand threw an unexpected exception"));
}

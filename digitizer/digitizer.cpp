// CDigitizer construction and sub-command dispatch.
#include "digitizer/digitizer.h"

#include <utility>
#include "digitizer/subcommandhelpers.h"

CDigitizer::CDigitizer(CTCLInterpreter& interp)
  : CTCLObjectProcessor(interp, "::VELK::digitizer"), m_Interrupts(interp)
{
}

CDigitizer::~CDigitizer() = default;

const std::map<std::string, CDigitizer::Subcommand>& CDigitizer::subcommands()
{
  // Never destroyed: commands on other threads may still run while the
  // process exits.
  static const std::map<std::string, Subcommand>& table = *[] {
    const std::pair<const char*, Member> own[] = {
      {"open", &CDigitizer::open},
      {"close", &CDigitizer::close},
      {"writeRegister", &CDigitizer::writeRegister},
      {"getInfo", &CDigitizer::getInfo},
      {"onInterrupt", &CDigitizer::onInterrupt},
      {"onVmeInterrupt", &CDigitizer::onVmeInterrupt},
      {"readEvents", &CDigitizer::readEvents},
      {"readEvents316", &CDigitizer::readEvents316},
      {"traceToList", &CDigitizer::traceToList},
      {"floatsToSamples", &CDigitizer::floatsToSamples},
      {"decimate", &CDigitizer::decimate},
      {"clip", &CDigitizer::clip},
    };
    auto* made = new std::map<std::string, Subcommand>;
    for (const auto& entry : own) {
      (*made)[entry.first] = {entry.second, nullptr};
    }
    for (const SettingRow& row : settingRows()) {
      (*made)[row.name] = {nullptr, &row};
    }
    return made;
  }();
  return table;
}

std::vector<std::string> CDigitizer::subcommandNames()
{
  std::vector<std::string> names;
  for (const auto& entry : subcommands()) {
    names.push_back(entry.first);
  }
  return names;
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
  const auto found = subcommands().find(name);
  if (found == subcommands().end()) {
    throw subcommandError("Invalid subcommand", name, subcommandNames());
  }
  const Subcommand& subcommand = found->second;
  return subcommand.member ? (this->*subcommand.member)(interp, objv) : runSetting(*subcommand.row, interp, objv);
}

void CDigitizer::reportFailure(CTCLInterpreter& interp, const CTCLObjectVector& objv)
{
  reportCommandError(interp, objv, currentSubcommandError("Subcommand threw an unexpected exception"));
}

// CDigitizer construction and sub-command dispatch.
#include "digitizer/digitizer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include "digitizer/subcommandhelpers.h"

CDigitizer::CDigitizer(CTCLInterpreter& interp)
  : CTCLObjectProcessor(interp, "::VELK::digitizer"), m_Interrupts(interp)
{
}

CDigitizer::~CDigitizer() = default;

// The lambda runs once, at the first call; the language makes other threads that arrive meanwhile
// wait for it, so the table needs no lock and is only read afterwards.
const SubcommandTable<CDigitizer::Handler>& CDigitizer::subcommands()
{
  // Never destroyed: commands on other threads may still run while the
  // process exits.
  static const SubcommandTable<Handler>& table = *[] {
    using namespace settingrow;
    // Handlers that take optional words check their further counts
    // themselves, once the words before them say how many they need.
    std::vector<SubcommandRow<Handler>> rows = {
      {"open", atLeast(4), {&CDigitizer::open, nullptr}},
      {"close", exactly(3), {&CDigitizer::close, nullptr}},
      {"writeRegister", exactly(5), {&CDigitizer::writeRegister, nullptr}},
      {"getInfo", within(3, 4), {&CDigitizer::getInfo, nullptr}},
      {"onInterrupt", between(3, 4), {&CDigitizer::onInterrupt, nullptr}},
      {"onVmeInterrupt", between(7, 8), {&CDigitizer::onVmeInterrupt, nullptr}},
      {"readEvents", atLeast(4), {&CDigitizer::readEvents, nullptr}},
      {"readEvents316", exactly(4), {&CDigitizer::readEvents316, nullptr}},
      {"traceToList", exactly(5), {&CDigitizer::traceToList, nullptr}},
      {"floatsToSamples", exactly(5), {&CDigitizer::floatsToSamples, nullptr}},
      {"decimate", exactly(7), {&CDigitizer::decimate, nullptr}},
      {"clip", exactly(5), {&CDigitizer::clip, nullptr}},
    };
    // Each row keeps a pointer into the vector that settingRows() returns, so that vector must
    // stay unchanged for as long as this table is used.
    for (const SettingRow& setting : settingRows()) {
      rows.push_back({setting.name, setting.words, {nullptr, &setting}});
    }
    // An unknown word's error lists the names in byte order.
    std::sort(rows.begin(), rows.end(), [](const SubcommandRow<Handler>& a, const SubcommandRow<Handler>& b) {
      // Capitals sort before small letters, so "onVmeInterrupt" comes before "open" because n
      // precedes p, and "readEvents" before the longer "readEvents316".
      return std::strcmp(a.name, b.name) < 0;
    });
    return new SubcommandTable<Handler>(std::move(rows), "Insufficient command line parameters",
                                        [](const std::string&) { return std::string("Invalid subcommand"); });
  }();
  return table;
}

int CDigitizer::operator()(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  // Done before the selection, so that the table and the handlers alike see words tied to this
  // interpreter.
  for (CTCLObject& word : objv) {
    word.Bind(&interp);
  }
  // Handlers index words such as objv[2] directly, relying on the counts in their rows: close,
  // with exactly(3), has words 0 to 2.
  const Handler& handler = subcommands().select(objv).handler;
  // Exactly one of the two pointers is set in each row, so a null member means that setting can be
  // dereferenced.
  return handler.member ? (this->*handler.member)(interp, objv) : runSetting(*handler.setting, interp, objv);
}

void CDigitizer::reportFailure(CTCLInterpreter& interp, const CTCLObjectVector& objv)
{
  // No exception is passed in: the error is built from the one being handled, so this belongs
  // inside a catch block.
  reportCommandError(interp, objv, currentSubcommandError("Subcommand threw an unexpected exception"));
}

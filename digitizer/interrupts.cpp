// Interrupt registrations of ::VELK::digitizer: onInterrupt and
// onVmeInterrupt check their words, then ask the command's InterruptRegistry
// to answer, arm, replace or disarm the scripts that run on the
// interpreter's thread after each board or VME interrupt.
#include "digitizer/digitizer.h"

#include "digitizer/subcommandhelpers.h"

namespace {

const int kLevels = 8;

// The IRQ mask with the bit of each VME interrupt level in the list.
uint8_t irqMaskOf(const CTCLObjectVector& levels)
{
  uint8_t mask = 0;
  for (const CTCLObject& element : levels) {
    int32_t level = getInteger(element, "Conversion Failed");
    if (level < 0 || level >= kLevels) {
      throw valueError("VME IPLs must be in the range [0..7].", "RANGE", std::to_string(level));
    }
    mask |= static_cast<uint8_t>(1u << level);
  }
  return mask;
}

}

// onInterrupt handle ?script?
//   Without a script: the board's armed script, or "". With one: disarms the
//   board's registration, then arms the script unless it is empty.
int CDigitizer::onInterrupt(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  int32_t handle = getHandle(objv[2]);
  if (objv.size() == 3) {
    interp.setResult(m_Interrupts.boardScript(handle));
    return TCL_OK;
  }
  m_Interrupts.armBoard(handle, getString(objv[3], "Conversion Failed"));
  return TCL_OK;
}

// onVmeInterrupt node type link ipl-list timeout ?script?
//   Without a script: the script armed for the link, or "". With one:
//   disarms the link's registration, then arms the script for the levels of
//   the list unless it is empty.
int CDigitizer::onVmeInterrupt(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  int32_t node = getInteger(objv[2], "Conversion Failed");
  std::string typeWord = getString(objv[3], "Conversion Failed");
  int32_t link = getInteger(objv[4], "Conversion Failed");
  CTCLObjectVector levels = objv[5].getListElements();
  int32_t timeout = getInteger(objv[6], "Conversion Failed");
  int32_t type = lookupConnectionType(typeWord);
  uint8_t mask = irqMaskOf(levels);
  if (objv.size() == 7) {
    interp.setResult(m_Interrupts.vmeScript(type, link, node));
    return TCL_OK;
  }
  m_Interrupts.armVme(type, link, node, mask, timeout, getString(objv[7], "Conversion Failed"));
  return TCL_OK;
}

// Interrupt registrations of ::VELK::digitizer: onInterrupt and
// onVmeInterrupt arm, replace and disarm the scripts that run on the
// interpreter's thread after each board or VME interrupt. Every registration
// is disarmed before its interpreter goes away; at process exit the wait
// threads are stopped and joined.
#include "digitizer.h"

#include <algorithm>
#include "subcommandhelpers.h"

namespace {

const int kLevels = 8;

// The IRQ mask with the bit of each VME interrupt level in the list.
uint8_t irqMaskOf(const CTCLObjectVector& levels)
{
  uint8_t mask = 0;
  for (const CTCLObject& element : levels) {
    int32_t level = getInteger(element, "Conversion Failed");
    if (level < 0 || level >= kLevels) {
      throw std::string("VME IPLs must be in the range [0..7].");
    }
    mask |= static_cast<uint8_t>(1u << level);
  }
  return mask;
}

void setScriptResult(CTCLInterpreter& interp, const InterruptRegistration* pRegistration)
{
  interp.setResult(pRegistration && pRegistration->event ? pRegistration->event->getScript() : "");
}

}

// onInterrupt handle ?script?
//   Without a script: the board's armed script, or "". With one: disarms the
//   board's registration, then arms the script unless it is empty.
int CDigitizer::onInterrupt(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  requireAtLeast(objv, 3, "Too Few parameters");
  requireAtMost(objv, 4, "Too many parameters");
  int32_t handle = getHandle(objv[2]);
  auto found = m_Interrupts.find(handle);
  if (objv.size() == 3) {
    setScriptResult(interp, found == m_Interrupts.end() ? nullptr : &found->second);
    return TCL_OK;
  }
  std::string script = getString(objv[3], "Conversion Failed");
  if (found != m_Interrupts.end()) {
    disarm(found->second);
    m_Interrupts.erase(found);
  }
  if (!script.empty()) {
    arm<CDigitizerIRQEvent>(m_Interrupts[handle], interp, script, handle);
  }
  return TCL_OK;
}

// onVmeInterrupt node type link ipl-list timeout ?script?
//   Without a script: the script armed for the link, or "". With one:
//   disarms the link's registration, then arms the script for the levels of
//   the list unless it is empty.
int CDigitizer::onVmeInterrupt(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  requireAtLeast(objv, 7, "Too Few parameters");
  requireAtMost(objv, 8, "Too many parameters");
  int32_t node = getInteger(objv[2], "Conversion Failed");
  std::string typeWord = getString(objv[3], "Conversion Failed");
  int32_t link = getInteger(objv[4], "Conversion Failed");
  CTCLObjectVector levels = objv[5].getListElements();
  int32_t timeout = getInteger(objv[6], "Conversion Failed");
  int32_t type = lookupConnectionType(typeWord);
  uint8_t mask = irqMaskOf(levels);

  auto found = std::find_if(m_VmeInterrupts.begin(), m_VmeInterrupts.end(),
                            [&](const VmeInterruptRegistration& registration) {
                              return registration.type == type && registration.link == link &&
                                     registration.node == node;
                            });
  if (objv.size() == 7) {
    setScriptResult(interp, found == m_VmeInterrupts.end() ? nullptr : &found->armed);
    return TCL_OK;
  }
  std::string script = getString(objv[7], "Conversion Failed");
  if (found != m_VmeInterrupts.end()) {
    disarm(found->armed);
    m_VmeInterrupts.erase(found);
  }
  if (!script.empty()) {
    m_VmeInterrupts.push_back({type, link, node, mask, {}});
    arm<CVMEIRQEvent>(m_VmeInterrupts.back().armed, interp, script, type, link, node, mask,
                      static_cast<uint32_t>(timeout));
  }
  return TCL_OK;
}

// Enters the script event and its wait thread in the registration, then
// starts the thread. A thread that cannot start stays entered, not running.
template <typename Wait, typename... Place>
void CDigitizer::arm(InterruptRegistration& registration, CTCLInterpreter& interp,
                     const std::string& script, Place... place)
{
  registration.event = std::make_unique<CTCLScriptEvent>(interp, script);
  registration.thread = std::make_unique<Wait>(*registration.event, Tcl_GetCurrentThread(), place...);
  registration.thread->Start();
}

// Stops and joins a running thread (it ends after its current wait), then
// destroys it and the script event, whose destruction withdraws the runs
// still queued.
void CDigitizer::disarm(InterruptRegistration& registration)
{
  if (registration.thread && registration.thread->isRunning()) {
    registration.thread->requestStop();
    registration.thread->Join();
  }
  registration.thread.reset();
  registration.event.reset();
}

void CDigitizer::disarmAll()
{
  for (auto& entry : m_Interrupts) {
    disarm(entry.second);
  }
  m_Interrupts.clear();
  for (VmeInterruptRegistration& registration : m_VmeInterrupts) {
    disarm(registration.armed);
  }
  m_VmeInterrupts.clear();
}

// Every thread is asked to stop before any is joined, so exit waits for the
// longest current wait, not their sum.
void CDigitizer::stopAll()
{
  std::vector<CInterruptWait*> running;
  for (auto& entry : m_Interrupts) {
    running.push_back(entry.second.thread.get());
  }
  for (VmeInterruptRegistration& registration : m_VmeInterrupts) {
    running.push_back(registration.armed.thread.get());
  }
  running.erase(std::remove_if(running.begin(), running.end(),
                               [](CInterruptWait* pThread) { return !pThread || !pThread->isRunning(); }),
                running.end());
  for (CInterruptWait* pThread : running) {
    pThread->requestStop();
  }
  for (CInterruptWait* pThread : running) {
    pThread->Join();
  }
}

void CDigitizer::watchInterpreter()
{
  Tcl_CallWhenDeleted(getInterpreter()->getInterpreter(), interpreterDeleted, this);
  Tcl_CreateExitHandler(processExiting, this);
  m_fWatchingInterpreter = true;
}

void CDigitizer::unwatchInterpreter()
{
  if (m_fWatchingInterpreter) {
    Tcl_DontCallWhenDeleted(getInterpreter()->getInterpreter(), interpreterDeleted, this);
    Tcl_DeleteExitHandler(processExiting, this);
    m_fWatchingInterpreter = false;
  }
}

// The registrations' scripts would run in a deleted interpreter.
void CDigitizer::interpreterDeleted(ClientData pData, Tcl_Interp*)
{
  CDigitizer* pDigitizer = static_cast<CDigitizer*>(pData);
  pDigitizer->disarmAll();
  Tcl_DeleteExitHandler(processExiting, pDigitizer);
  pDigitizer->m_fWatchingInterpreter = false;
}

// Threads still waiting when the process ends would queue to an event loop
// that is being torn down.
void CDigitizer::processExiting(ClientData pData)
{
  static_cast<CDigitizer*>(pData)->stopAll();
}

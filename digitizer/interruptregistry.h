// InterruptRegistry: the interrupt registrations of one ::VELK::digitizer
// command (so of one interpreter) and the hooks that end them.
//
// Who owns what:
// - The digitizer command owns the registry; the registry owns both tables
//   (board registrations by library handle, VME registrations by type, link
//   and node); a registration owns its script event and its wait thread.
// - The process owns one set of running wait threads (RunningWaits, behind
//   its own mutex, never destroyed) and the one exit handler, which acts on
//   that set only.
//
// Which thread touches what:
// - The tables and the script events belong to the interpreter's thread:
//   the sub-commands, close and the destructor all run there.
// - A wait thread only calls its library wait and queues its registration's
//   event to the interpreter's thread.
// - The exit handler runs on whichever thread exits. It never walks a
//   registry: it takes the threads out of the process-wide set, asks each to
//   stop, then joins them. A thread is joined exactly once, by whoever takes
//   it out of the set; a registry that finds its thread taken by exit waits
//   until exit has joined it before destroying anything, and exit waits for
//   the joins that registries have begun, so no wait thread outlives it.
//
// When each thing ends:
// - Disarming (a new or empty script, or close of the board) stops and joins
//   the registration's thread, then destroys its event, which withdraws the
//   runs still queued: the old script never runs again.
// - Deleting the command (which deleting the interpreter does) destroys the
//   registry: it asks every thread to stop first and joins them after, so it
//   waits for the longest current wait, not their sum.
// - At exit every running thread is stopped and joined; the registrations
//   stay entered (not running) until their interpreter goes, if ever. Once
//   exit has begun, an armed registration is entered but starts no thread.
#ifndef DIGITIZER_INTERRUPTREGISTRY_H
#define DIGITIZER_INTERRUPTREGISTRY_H

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "digitizer/interruptwaits.h"
#include "tclencap/tclevent.h"

class CTCLInterpreter;

class InterruptRegistry
{
public:
  // interp must outlive the registry.
  explicit InterruptRegistry(CTCLInterpreter& interp);
  // Disarms every registration.
  ~InterruptRegistry();
  InterruptRegistry(const InterruptRegistry&) = delete;
  InterruptRegistry& operator=(const InterruptRegistry&) = delete;

  // The script armed for the board, or "".
  std::string boardScript(int32_t handle) const;
  // Disarms the board's registration, then arms the script unless it is
  // empty. std::runtime_error when the wait thread cannot start; the
  // registration then stays entered, not running.
  void armBoard(int32_t handle, const std::string& script);
  void disarmBoard(int32_t handle);

  // The same for the VME registration of a type, link and node.
  std::string vmeScript(int32_t type, int32_t link, int32_t node) const;
  void armVme(int32_t type, int32_t link, int32_t node, uint8_t irqMask, int32_t timeoutMs,
              const std::string& script);

private:
  // An armed interrupt script and the thread that waits for its interrupts.
  struct Registration
  {
    std::unique_ptr<CTCLScriptEvent> event;
    std::unique_ptr<CInterruptWaitThread> thread;
  };
  // A VME registration is found by the link it waits on.
  struct VmeRegistration
  {
    int32_t type;
    int32_t link;
    int32_t node;
    Registration armed;
  };

  static void arm(Registration& registration, std::unique_ptr<CInterruptWaitThread> thread);
  // Stops and joins the threads (all asked to stop before any is joined),
  // then destroys the registrations.
  static void disarm(std::vector<Registration*> registrations);
  void disarmAll();

  CTCLInterpreter& m_Interp;
  std::map<int32_t, Registration> m_Board;
  std::list<VmeRegistration> m_Vme;
};

#endif

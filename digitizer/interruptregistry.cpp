// InterruptRegistry and the process-wide set of running wait threads that
// the exit handler stops and joins.
#include "digitizer/interruptregistry.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include "tclencap/tclinterpreter.h"

namespace {

// The wait threads started and not yet taken for joining, with the exit
// handler that stops and joins them. Made on first use and never destroyed,
// so it outlives every thread and every static destructor.
class RunningWaits
{
public:
  static RunningWaits& instance()
  {
    static RunningWaits* const pWaits = new RunningWaits;
    return *pWaits;
  }

  // Starts the thread and lists it, unless exit has begun: then the thread
  // is not started. Starting under the lock means exit either sees the
  // thread listed or this call sees exit begun, so no thread runs past exit.
  // Throws what Start throws, leaving the thread unlisted.
  void start(CInterruptWaitThread* pThread)
  {
    std::call_once(m_HookInstalled, [] { Tcl_CreateExitHandler(processExiting, nullptr); });
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (!m_fExiting) {
      pThread->Start();
      m_Listed.insert(pThread);
    }
  }

  // True when the thread was listed: the caller has taken it and joins it.
  // A thread that exit has taken is waited for until exit has joined it;
  // then, as for a thread never listed, the answer is false.
  bool take(CInterruptWaitThread* pThread)
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Listed.erase(pThread) == 1) {
      m_OwnerJoining.insert(pThread);
      return true;
    }
    m_Joined.wait(lock, [&] { return m_Joining.count(pThread) == 0; });
    return false;
  }

  // Reports that the caller of a true take has joined the thread.
  void joined(CInterruptWaitThread* pThread)
  {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_OwnerJoining.erase(pThread);
    }
    m_Joined.notify_all();
  }

private:
  RunningWaits() = default;

  // Stops every listed thread, then joins them, without touching any
  // interpreter's tables; then waits for the joins that owners have begun
  // (each ends within one short wait), so no wait thread outlives exit.
  static void processExiting(ClientData)
  {
    RunningWaits& waits = instance();
    std::vector<CInterruptWaitThread*> taken;
    {
      std::lock_guard<std::mutex> guard(waits.m_Mutex);
      waits.m_fExiting = true;
      taken.assign(waits.m_Listed.begin(), waits.m_Listed.end());
      waits.m_Joining.swap(waits.m_Listed);
    }
    for (CInterruptWaitThread* pThread : taken) {
      pThread->requestStop();
    }
    for (CInterruptWaitThread* pThread : taken) {
      pThread->Join();
    }
    std::unique_lock<std::mutex> lock(waits.m_Mutex);
    waits.m_Joining.clear();
    waits.m_Joined.notify_all();
    waits.m_Joined.wait(lock, [&] { return waits.m_OwnerJoining.empty(); });
  }

  std::once_flag m_HookInstalled;
  std::mutex m_Mutex;
  std::condition_variable m_Joined;
  std::set<CInterruptWaitThread*> m_Listed;
  std::set<CInterruptWaitThread*> m_Joining;
  std::set<CInterruptWaitThread*> m_OwnerJoining;
  bool m_fExiting = false;
};

template <typename List>
auto findLink(List& registrations, int32_t type, int32_t link, int32_t node)
{
  return std::find_if(registrations.begin(), registrations.end(), [&](const auto& registration) {
    return registration.type == type && registration.link == link && registration.node == node;
  });
}

}

InterruptRegistry::InterruptRegistry(CTCLInterpreter& interp) : m_Interp(interp) {}

InterruptRegistry::~InterruptRegistry()
{
  disarmAll();
}

std::string InterruptRegistry::boardScript(int32_t handle) const
{
  auto found = m_Board.find(handle);
  return found == m_Board.end() || !found->second.event ? "" : found->second.event->getScript();
}

void InterruptRegistry::armBoard(int32_t handle, const std::string& script)
{
  disarmBoard(handle);
  if (!script.empty()) {
    Registration& registration = m_Board[handle];
    registration.event = std::make_unique<CTCLScriptEvent>(m_Interp, script);
    arm(registration, std::make_unique<CDigitizerInterruptWaitThread>(*registration.event,
                                                                      Tcl_GetCurrentThread(), handle));
  }
}

void InterruptRegistry::disarmBoard(int32_t handle)
{
  auto found = m_Board.find(handle);
  if (found != m_Board.end()) {
    disarm({&found->second});
    m_Board.erase(found);
  }
}

std::string InterruptRegistry::vmeScript(int32_t type, int32_t link, int32_t node) const
{
  auto found = findLink(m_Vme, type, link, node);
  return found == m_Vme.end() || !found->armed.event ? "" : found->armed.event->getScript();
}

void InterruptRegistry::armVme(int32_t type, int32_t link, int32_t node, uint8_t irqMask,
                               int32_t timeoutMs, const std::string& script)
{
  auto found = findLink(m_Vme, type, link, node);
  if (found != m_Vme.end()) {
    disarm({&found->armed});
    m_Vme.erase(found);
  }
  if (!script.empty()) {
    m_Vme.push_back({type, link, node, {}});
    Registration& registration = m_Vme.back().armed;
    registration.event = std::make_unique<CTCLScriptEvent>(m_Interp, script);
    arm(registration, std::make_unique<CVMEInterruptWaitThread>(*registration.event, Tcl_GetCurrentThread(),
                                                                type, link, node, irqMask, timeoutMs));
  }
}

// Enters the thread in the registration, then starts it. A thread that
// cannot start, or is not started because exit has begun, stays entered,
// not running.
void InterruptRegistry::arm(Registration& registration, std::unique_ptr<CInterruptWaitThread> thread)
{
  registration.thread = std::move(thread);
  RunningWaits::instance().start(registration.thread.get());
}

void InterruptRegistry::disarm(std::vector<Registration*> registrations)
{
  std::vector<CInterruptWaitThread*> taken;
  for (Registration* pRegistration : registrations) {
    CInterruptWaitThread* pThread = pRegistration->thread.get();
    if (pThread && RunningWaits::instance().take(pThread)) {
      taken.push_back(pThread);
    }
  }
  for (CInterruptWaitThread* pThread : taken) {
    pThread->requestStop();
  }
  for (CInterruptWaitThread* pThread : taken) {
    pThread->Join();
    RunningWaits::instance().joined(pThread);
  }
  for (Registration* pRegistration : registrations) {
    pRegistration->thread.reset();
    pRegistration->event.reset();
  }
}

void InterruptRegistry::disarmAll()
{
  std::vector<Registration*> all;
  for (auto& entry : m_Board) {
    all.push_back(&entry.second);
  }
  for (VmeRegistration& registration : m_Vme) {
    all.push_back(&registration.armed);
  }
  disarm(all);
  m_Board.clear();
  m_Vme.clear();
}


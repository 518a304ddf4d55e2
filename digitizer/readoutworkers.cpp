// ReadoutWorkers: the process's crew of readout threads, the count of
// interpreters using it, and the exit handler that ends it.
#include "readoutworkers.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <thread>
#include "velkerrors/velkerrors.h"

namespace {

// A readout releases at most four times the crew's threads ahead of the
// event it builds, so the jobs of two readouts at once fit in the queue;
// those of a third that do not fit run on its own thread.
constexpr std::size_t kQueuedPerThread = 8;

// The crew and who uses it. Made on first use and never destroyed, so it
// outlives every thread and every static destructor.
class ProcessCrew
{
public:
  static ProcessCrew& instance()
  {
    static ProcessCrew* const pCrew = new ProcessCrew;
    return *pCrew;
  }

  void addUser()
  {
    std::call_once(m_HookInstalled, [] { Tcl_CreateExitHandler(processExiting, nullptr); });
    std::lock_guard<std::mutex> guard(m_Mutex);
    ++m_Users;
  }

  // The last user's going ends the crew: its threads are joined here.
  void removeUser()
  {
    std::shared_ptr<ReadoutCrew> ended;
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      if (--m_Users == 0) {
        ended.swap(m_Crew);
      }
    }
    if (ended) {
      ended->pool().stop();
    }
  }

  std::shared_ptr<ReadoutCrew> crew()
  {
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (!m_Crew && !m_fExiting && m_Users > 0 && readoutThreads() > 0) {
      m_Crew = std::make_shared<ReadoutCrew>(readoutThreads());
    }
    return m_Crew;
  }

private:
  ProcessCrew() = default;

  // Ends the crew for good: joins its threads, each of which finishes the
  // job it runs; the readouts running on other threads do the rest of
  // their events themselves.
  static void processExiting(ClientData)
  {
    ProcessCrew& process = instance();
    std::shared_ptr<ReadoutCrew> ended;
    {
      std::lock_guard<std::mutex> guard(process.m_Mutex);
      process.m_fExiting = true;
      ended.swap(process.m_Crew);
    }
    if (ended) {
      ended->pool().stop();
    }
  }

  std::once_flag m_HookInstalled;
  std::mutex m_Mutex;
  std::shared_ptr<ReadoutCrew> m_Crew;
  std::size_t m_Users = 0;
  bool m_fExiting = false;
};

}

ReadoutCrew::ReadoutCrew(std::size_t threads)
  : m_Pool(threads, kQueuedPerThread * threads), m_Events(m_Pool.threads())
{
}

X316Event& ReadoutCrew::eventOf(std::size_t worker)
{
  std::unique_ptr<X316Event>& event = m_Events.at(worker);
  if (!event) {
    event = newX316Event();
  }
  return *event;
}

std::size_t readoutThreads()
{
  const std::size_t cores = std::thread::hardware_concurrency();
  return cores > 1 ? std::min(cores - 1, kMaxReadoutThreads) : 0;
}

std::shared_ptr<ReadoutCrew> readoutCrew()
{
  return ProcessCrew::instance().crew();
}

ReadoutWorkersUse::ReadoutWorkersUse()
{
  ProcessCrew::instance().addUser();
}

ReadoutWorkersUse::~ReadoutWorkersUse()
{
  ProcessCrew::instance().removeUser();
}

std::unique_ptr<X316Event> newX316Event()
{
  try {
    return std::make_unique<X316Event>();
  }
  catch (const std::bad_alloc&) {
    throw formatError(kX316DecodeFailed);
  }
}

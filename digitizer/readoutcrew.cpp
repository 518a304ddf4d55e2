// ReadoutCrew: the process's readout crew, the count of holds on it, and the exit handler that ends it.
#include "digitizer/readoutcrew.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include "workers/usablecpus.h"
#include "velkerrors/velkerrors.h"

namespace {

// A readout releases at most four times the crew's threads ahead of the
// event it builds, so the jobs of two readouts at once fit in the queue;
// those of a third that do not fit run on its own thread.
constexpr std::size_t kQueuedPerThread = 8;

// The override's count, or -1 when the variable is unset or not a count.
long readoutThreadsOverride()
{
  const char* text = std::getenv(kReadoutThreadsVariable);
  if (!text || !*text) {
    return -1;
  }
  char* end = nullptr;
  const long count = std::strtol(text, &end, 10);
  return *end == '\0' && count >= 0 ? std::min(count, static_cast<long>(kMostReadoutThreads)) : -1;
}

// The quota of the control group is read at most once a second; the
// affinity mask, one system call, at every look.
std::size_t cpusNow()
{
  static std::mutex mutex;
  static std::chrono::steady_clock::time_point quotaRead;
  static std::size_t quota = 0;
  static bool read = false;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(mutex);
  if (!read || now - quotaRead >= std::chrono::seconds(1)) {
    quota = quotaCpus();
    quotaRead = now;
    read = true;
  }
  const std::size_t affinity = affinityCpus();
  return quota != 0 ? std::min(affinity, quota) : affinity;
}

// The crew and the count of holds on it. Made on first use and never destroyed, so it
// outlives every thread and every static destructor.
class ProcessCrew
{
public:
  static ProcessCrew& instance()
  {
    static ProcessCrew* const pCrew = new ProcessCrew;
    return *pCrew;
  }

  void addHold()
  {
    std::call_once(m_HookInstalled, [] { Tcl_CreateExitHandler(processExiting, nullptr); });
    std::lock_guard<std::mutex> guard(m_Mutex);
    ++m_Holds;
  }

  // The last hold's going ends the crew: its threads are joined here.
  void removeHold()
  {
    std::shared_ptr<ReadoutCrew> ended;
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      if (--m_Holds == 0) {
        ended.swap(m_Crew);
      }
    }
    if (ended) {
      ended->pool().stop();
    }
  }

  // The crew, made when there is none; a crew whose size the usable
  // processors no longer give is replaced (and ends once its last readout
  // lets it go).
  std::shared_ptr<ReadoutCrew> crew()
  {
    const std::size_t threads = readoutThreads();
    std::shared_ptr<ReadoutCrew> replaced;
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Crew && m_Crew->pool().threads() != threads) {
      replaced.swap(m_Crew);
    }
    if (!m_Crew && !m_fExiting && m_Holds > 0 && threads > 0) {
      m_Crew = std::make_shared<ReadoutCrew>(threads);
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
  std::size_t m_Holds = 0;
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
  const long forced = readoutThreadsOverride();
  if (forced >= 0) {
    return static_cast<std::size_t>(forced);
  }
  const std::size_t cpus = cpusNow();
  return cpus > 1 ? std::min(cpus, kMaxReadoutThreads) : 0;
}

std::shared_ptr<ReadoutCrew> readoutCrew()
{
  return ProcessCrew::instance().crew();
}

ReadoutCrewHold::ReadoutCrewHold()
{
  ProcessCrew::instance().addHold();
}

ReadoutCrewHold::~ReadoutCrewHold()
{
  ProcessCrew::instance().removeHold();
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

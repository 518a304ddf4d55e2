// WorkerPool and JobBatch: the pool's queue and threads, and a batch's
// claim on each of its jobs, which decides whether a worker or the caller
// runs it.
//
// Waking a sleeping thread costs far more than the few microseconds most
// systems quote on some virtual machines (tens of microseconds, about a
// job's length), so the pool keeps wakes few and early: a batch wakes the
// threads it will need as it is made, before its caller has its first job
// ready; a thread polls the queue for a while after it wakes or ends a job
// before it sleeps again; a thread that takes a job wakes another while
// jobs remain; a job's end wakes the caller only when it sleeps; and a
// caller whose job runs on a worker first runs the next job no one has
// begun, then polls a little, before it sleeps.
#include "workerpool.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

namespace {

// How long a caller polls for its job's end before it sleeps, and a thread
// the queue once woken or done with a job.
constexpr std::chrono::microseconds kCallerPoll{50};
constexpr std::chrono::microseconds kWorkerPoll{200};

}

// The jobs of one batch, shared by the batch and the queue entries that
// name them. Each job is claimed once: by a worker that takes it from the
// queue, by the caller, or withdrawn by the batch's end.
struct WorkerPool::BatchState
{
  enum class Status : unsigned char { Held, Released, Running, Done, Withdrawn };

  BatchState(std::size_t count, JobBatch::Job jobFunction)
    : job(std::move(jobFunction)), status(count, Status::Held), errors(count)
  {
  }

  // Takes the job for the calling thread, released or not (the caller's
  // own claim); false when it is taken already.
  bool claimForCaller(std::size_t index)
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (status[index] != Status::Held && status[index] != Status::Released) {
      return false;
    }
    status[index] = Status::Running;
    return true;
  }

  // Takes the released job; false when it is taken already.
  bool claimReleased(std::size_t index)
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (status[index] != Status::Released) {
      return false;
    }
    status[index] = Status::Running;
    return true;
  }

  // Takes the first released job that no one has begun; false when there
  // is none.
  bool claimFirstReleased(std::size_t& index)
  {
    std::lock_guard<std::mutex> guard(mutex);
    const auto found = std::find(status.begin() + firstReleased, status.end(), Status::Released);
    firstReleased = static_cast<std::size_t>(found - status.begin());
    if (found == status.end()) {
      return false;
    }
    *found = Status::Running;
    index = firstReleased;
    return true;
  }

  void release(std::size_t index)
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (status[index] == Status::Held) {
      status[index] = Status::Released;
      firstReleased = std::min(firstReleased, index);
    }
  }

  bool done(std::size_t index)
  {
    std::lock_guard<std::mutex> guard(mutex);
    return status[index] == Status::Done;
  }

  // Runs a claimed job and records how it ended.
  void run(std::size_t index, std::size_t worker)
  {
    std::exception_ptr error;
    try {
      job(index, worker);
    }
    catch (...) {
      error = std::current_exception();
    }
    bool wake = false;
    {
      std::lock_guard<std::mutex> guard(mutex);
      status[index] = Status::Done;
      errors[index] = error;
      wake = callerWaiting;
    }
    if (wake) {
      finished.notify_all();
    }
  }

  // Waits for the condition, telling the jobs' ends to wake the caller;
  // false when the time ran out first.
  template <typename Condition>
  bool waitFor(std::unique_lock<std::mutex>& lock, std::chrono::microseconds slice, Condition condition)
  {
    callerWaiting = true;
    const bool met = finished.wait_for(lock, slice, condition);
    callerWaiting = false;
    return met;
  }

  std::mutex mutex;
  std::condition_variable finished;
  JobBatch::Job job;
  std::vector<Status> status;
  std::vector<std::exception_ptr> errors;
  // No job before this one is released and not begun.
  std::size_t firstReleased = 0;
  // Whether the caller sleeps until a job's end; a job that ends while the
  // caller is busy wakes nobody.
  bool callerWaiting = false;
};

WorkerPool::WorkerPool(std::size_t threads, std::size_t queueLimit)
  : m_ThreadCount(std::max<std::size_t>(threads, 1)), m_QueueLimit(std::max<std::size_t>(queueLimit, 1))
{
}

WorkerPool::~WorkerPool()
{
  stop();
}

std::size_t WorkerPool::running() const
{
  std::lock_guard<std::mutex> guard(m_Mutex);
  return m_Threads.size();
}

void WorkerPool::stop()
{
  std::vector<std::thread> threads;
  std::deque<QueuedJob> dropped;
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_fStopped = true;
    m_StopRequested = true;
    if (m_fJoining) {
      m_Joined.wait(lock, [this] { return !m_fJoining; });
      return;
    }
    threads.swap(m_Threads);
    dropped.swap(m_Queue);
    m_Queued = 0;
    m_fJoining = true;
  }
  m_Wake.notify_all();
  for (std::thread& thread : threads) {
    thread.join();
  }
  {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_fJoining = false;
  }
  m_Joined.notify_all();
}

bool WorkerPool::offer(QueuedJob job)
{
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_fStopped || m_Queue.size() >= m_QueueLimit || (m_Threads.empty() && !startThreadsLocked())) {
      return false;
    }
    try {
      m_Queue.push_back(std::move(job));
    }
    catch (const std::bad_alloc&) {
      return false;
    }
    m_Queued = m_Queue.size();
    wake = wakeOneLocked();
  }
  if (wake) {
    m_Wake.notify_one();
  }
  return true;
}

void WorkerPool::expect(std::size_t jobs)
{
  std::size_t woken = 0;
  bool all = false;
  {
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_fStopped || (m_Threads.empty() && !startThreadsLocked())) {
      return;
    }
    woken = std::min(jobs, m_Sleeping);
    all = woken == m_Sleeping;
    m_fWakeSent = m_fWakeSent || woken > 0;
  }
  if (all) {
    m_Wake.notify_all();
    return;
  }
  for (std::size_t i = 0; i < woken; ++i) {
    m_Wake.notify_one();
  }
}

// Whether to wake a sleeping thread for the queued jobs: only when none is
// being woken already. The thread that wakes passes the wake on while jobs
// remain, so that the caller pays for one wake, not one per job.
bool WorkerPool::wakeOneLocked()
{
  if (m_Sleeping == 0 || m_fWakeSent || m_Queue.empty()) {
    return false;
  }
  m_fWakeSent = true;
  return true;
}

// Starts as many of the threads as the system gives; true when one runs.
bool WorkerPool::startThreadsLocked()
{
  try {
    while (m_Threads.size() < m_ThreadCount) {
      m_Threads.emplace_back(&WorkerPool::work, this, m_Threads.size());
    }
  }
  catch (const std::system_error&) {
  }
  catch (const std::bad_alloc&) {
  }
  return !m_Threads.empty();
}

void WorkerPool::work(std::size_t worker)
{
  auto pollUntil = std::chrono::steady_clock::now() + kWorkerPoll;
  for (;;) {
    QueuedJob job;
    bool wake = false;
    {
      std::unique_lock<std::mutex> lock(m_Mutex);
      while (!m_fStopped && m_Queue.empty()) {
        if (std::chrono::steady_clock::now() < pollUntil) {
          lock.unlock();
          pollQueue(pollUntil);
          lock.lock();
          continue;
        }
        ++m_Sleeping;
        m_Wake.wait(lock);
        --m_Sleeping;
        m_fWakeSent = false;
        pollUntil = std::chrono::steady_clock::now() + kWorkerPoll;
      }
      if (m_fStopped) {
        return;
      }
      job = std::move(m_Queue.front());
      m_Queue.pop_front();
      m_Queued = m_Queue.size();
      wake = wakeOneLocked();
    }
    if (wake) {
      m_Wake.notify_one();
    }
    if (job.batch->claimReleased(job.index)) {
      job.batch->run(job.index, worker);
    }
    pollUntil = std::chrono::steady_clock::now() + kWorkerPoll;
  }
}

// Returns once a job is queued, the pool stops, or the time is up.
void WorkerPool::pollQueue(std::chrono::steady_clock::time_point until) const
{
  while (m_Queued.load() == 0 && !m_StopRequested.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
}

JobBatch::JobBatch(WorkerPool* pool, std::size_t count, Job job)
  : m_Pool(pool), m_State(std::make_shared<WorkerPool::BatchState>(count, std::move(job)))
{
  if (m_Pool) {
    m_Pool->expect(count);
  }
}

JobBatch::~JobBatch()
{
  typedef WorkerPool::BatchState::Status Status;
  std::unique_lock<std::mutex> lock(m_State->mutex);
  for (Status& status : m_State->status) {
    if (status == Status::Held || status == Status::Released) {
      status = Status::Withdrawn;
    }
  }
  const auto noneRunning = [this] {
    return std::find(m_State->status.begin(), m_State->status.end(), Status::Running) == m_State->status.end();
  };
  while (!m_State->waitFor(lock, std::chrono::milliseconds(1), noneRunning)) {
  }
  m_State->job = nullptr;
}

void JobBatch::release(std::size_t index)
{
  m_State->release(index);
  if (m_Pool) {
    m_Pool->offer({m_State, index});
  }
}

void JobBatch::await(std::size_t index, std::chrono::microseconds slice, const std::function<void()>& whileWaiting)
{
  typedef WorkerPool::BatchState::Status Status;
  WorkerPool::BatchState& state = *m_State;
  if (state.claimForCaller(index)) {
    state.run(index, kCaller);
  }
  std::size_t other = 0;
  while (!state.done(index) && state.claimFirstReleased(other)) {
    state.run(other, kCaller);
    whileWaiting();
  }
  const auto polledUntil = std::chrono::steady_clock::now() + kCallerPoll;
  while (!state.done(index) && std::chrono::steady_clock::now() < polledUntil) {
    std::this_thread::yield();
  }
  std::unique_lock<std::mutex> lock(state.mutex);
  while (!state.waitFor(lock, slice, [&] { return state.status[index] == Status::Done; })) {
    lock.unlock();
    whileWaiting();
    lock.lock();
  }
  if (state.errors[index]) {
    std::rethrow_exception(state.errors[index]);
  }
}

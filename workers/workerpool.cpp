// WorkerPool and JobBatch: the pool's queue and threads, and a batch's
// claim on each of its jobs, which decides whether a worker or the caller
// runs it.
//
// Waking a sleeping thread costs far more than the few microseconds most
// systems quote on some virtual machines (tens of microseconds, about a
// job's length, for the woken thread and for the one that wakes it), so
// the pool keeps wakes few, early, and off the caller: the caller runs
// the queued jobs no worker has begun rather than sleep while work is
// queued; a batch wakes one thread as it is made, before its caller has
// its first job ready; a thread polls the queue for a while after a job
// before it sleeps, long enough to take the next job of a caller that
// releases them one after the other, short enough that an idle thread
// costs little; a thread that takes a job wakes another while jobs remain;
// and a job's end wakes the caller only when it sleeps waiting for that
// very job.
#include "workers/workerpool.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

namespace {

// How long a thread polls the queue, once woken or done with a job, before
// it sleeps: longer than the gap between a readout's releases, measured at
// 2 to 8 microseconds, and about a job's length (30 or more), since every
// thread polls this long once its last job of a readout is done. Polls of
// 100 and 200 made 18-event readouts no faster, for more processor time.
constexpr std::chrono::microseconds kWorkerPoll{50};

}

// The jobs of one batch, shared by the batch and the queue entries that
// name them. Each job is claimed once: by a worker that takes it from the
// queue, by the caller when the pool has not taken it, or withdrawn by the
// batch's end.
struct WorkerPool::BatchState
{
  // Held: the caller's to run; Released: in the pool's queue.
  enum class Status : unsigned char { Held, Released, Running, Done, Withdrawn };
  // The caller waits for no job, or for the end of any running job.
  static constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);
  static constexpr std::size_t kAnyJob = static_cast<std::size_t>(-2);

  BatchState(std::size_t count, JobBatch::Job jobFunction)
    : job(std::move(jobFunction)), status(count, Status::Held), errors(count)
  {
  }

  // Marks the held job as offered to the pool; false when it is not held.
  bool release(std::size_t index)
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (status[index] != Status::Held) {
      return false;
    }
    status[index] = Status::Released;
    firstReleased = std::min(firstReleased, index);
    return true;
  }

  // Gives a job the pool refused or dropped back to the caller, waking it
  // if it waits for that job.
  void returnToCaller(std::size_t index)
  {
    bool wake = false;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (status[index] == Status::Released) {
        status[index] = Status::Held;
        wake = waitingFor != kNoJob;
      }
    }
    if (wake) {
      finished.notify_all();
    }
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
      wake = waitingFor == kAnyJob || (waitingFor != kNoJob && (waitingFor == index || alsoFor == index) &&
                                       settled(waitingFor) && settled(alsoFor));
    }
    if (wake) {
      finished.notify_all();
    }
  }

  // Takes for the caller the first released job no worker has begun, the
  // one its await will need soonest; false when there is none. Called
  // with the mutex held.
  bool claimFirstReleasedLocked(std::size_t& index)
  {
    const auto found = std::find(status.begin() + firstReleased, status.end(), Status::Released);
    firstReleased = static_cast<std::size_t>(found - status.begin());
    if (found == status.end()) {
      return false;
    }
    *found = Status::Running;
    index = firstReleased;
    return true;
  }

  // Whether the job is past the pool: done, or back with the caller.
  bool settled(std::size_t index) const
  {
    return status[index] != Status::Released && status[index] != Status::Running;
  }

  // Waits for the condition, telling the end of job `index` (or of any job:
  // kAnyJob) to wake the caller, once job `also` has ended too; false when
  // the time ran out first. A job given back to the caller wakes it always.
  template <typename Condition>
  bool waitFor(std::unique_lock<std::mutex>& lock, std::size_t index, std::size_t also,
               std::chrono::microseconds slice, Condition condition)
  {
    waitingFor = index;
    alsoFor = also;
    const bool met = finished.wait_for(lock, slice, condition);
    waitingFor = kNoJob;
    alsoFor = kNoJob;
    return met;
  }

  std::mutex mutex;
  std::condition_variable finished;
  JobBatch::Job job;
  std::vector<Status> status;
  std::vector<std::exception_ptr> errors;
  // The jobs whose ends wake the caller, once both have ended; a job that
  // ends while the caller is busy, or waits for others, wakes nobody.
  std::size_t waitingFor = kNoJob;
  std::size_t alsoFor = kNoJob;
  // No job before this one is released: the caller's search starts here.
  std::size_t firstReleased = 0;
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
  for (const QueuedJob& job : dropped) {
    job.batch->returnToCaller(job.index);
  }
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
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_fStopped || (m_Threads.empty() && !startThreadsLocked())) {
      return;
    }
    wake = jobs > 0 && m_Sleeping > 0 && !m_fWakeSent;
    m_fWakeSent = m_fWakeSent || wake;
  }
  if (wake) {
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
  while (!m_State->waitFor(lock, WorkerPool::BatchState::kAnyJob, WorkerPool::BatchState::kAnyJob,
                           std::chrono::milliseconds(1), noneRunning)) {
  }
  m_State->job = nullptr;
}

void JobBatch::release(std::size_t index)
{
  if (m_Pool && m_State->release(index) && !m_Pool->offer({m_State, index})) {
    m_State->returnToCaller(index);
  }
}

void JobBatch::await(std::size_t index, std::chrono::microseconds slice, const std::function<void()>& whileWaiting,
                     std::size_t alsoWaitFor)
{
  typedef WorkerPool::BatchState::Status Status;
  WorkerPool::BatchState& state = *m_State;
  Status& status = state.status[index];
  const std::size_t also = alsoWaitFor < state.status.size() ? alsoWaitFor : index;
  std::unique_lock<std::mutex> lock(state.mutex);
  const auto wakes = [&] { return status == Status::Held || (status == Status::Done && state.settled(also)); };
  std::size_t other = 0;
  while (status != Status::Done) {
    if (status == Status::Held) {
      status = Status::Running;
      lock.unlock();
      state.run(index, kCaller);
      lock.lock();
    }
    else if (state.claimFirstReleasedLocked(other)) {
      lock.unlock();
      state.run(other, kCaller);
      whileWaiting();
      lock.lock();
    }
    else if (!state.waitFor(lock, index, also, slice, wakes)) {
      lock.unlock();
      whileWaiting();
      lock.lock();
    }
  }
  if (state.errors[index]) {
    std::rethrow_exception(state.errors[index]);
  }
}

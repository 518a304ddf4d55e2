// WorkerPool and JobBatch: the pool's queue and threads, and a batch's
// claim on each of its jobs, which decides whether a worker or the caller
// runs it.
#include "workerpool.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

// The jobs of one batch, shared by the batch and the queue entries that
// name them. Each job is claimed once: by the worker that takes it from the
// queue, by the caller that awaits it first, or withdrawn by the batch's end.
struct WorkerPool::BatchState
{
  enum class Status : unsigned char { Waiting, Running, Done, Withdrawn };

  BatchState(std::size_t count, JobBatch::Job jobFunction)
    : job(std::move(jobFunction)), status(count, Status::Waiting), errors(count)
  {
  }

  // Takes the job for the calling thread; false when it is taken already.
  bool claim(std::size_t index)
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (status[index] != Status::Waiting) {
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
    {
      std::lock_guard<std::mutex> guard(mutex);
      status[index] = Status::Done;
      errors[index] = error;
    }
    finished.notify_all();
  }

  std::mutex mutex;
  std::condition_variable finished;
  JobBatch::Job job;
  std::vector<Status> status;
  std::vector<std::exception_ptr> errors;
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
    if (m_fJoining) {
      m_Joined.wait(lock, [this] { return !m_fJoining; });
      return;
    }
    threads.swap(m_Threads);
    dropped.swap(m_Queue);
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
  }
  m_Wake.notify_one();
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
  for (;;) {
    QueuedJob job;
    {
      std::unique_lock<std::mutex> lock(m_Mutex);
      m_Wake.wait(lock, [this] { return m_fStopped || !m_Queue.empty(); });
      if (m_fStopped) {
        return;
      }
      job = std::move(m_Queue.front());
      m_Queue.pop_front();
    }
    if (job.batch->claim(job.index)) {
      job.batch->run(job.index, worker);
    }
  }
}

JobBatch::JobBatch(WorkerPool* pool, std::size_t count, Job job)
  : m_Pool(pool), m_State(std::make_shared<WorkerPool::BatchState>(count, std::move(job)))
{
}

JobBatch::~JobBatch()
{
  typedef WorkerPool::BatchState::Status Status;
  std::unique_lock<std::mutex> lock(m_State->mutex);
  std::replace(m_State->status.begin(), m_State->status.end(), Status::Waiting, Status::Withdrawn);
  m_State->finished.wait(lock, [this] {
    return std::find(m_State->status.begin(), m_State->status.end(), Status::Running) == m_State->status.end();
  });
  m_State->job = nullptr;
}

void JobBatch::release(std::size_t index)
{
  if (m_Pool) {
    m_Pool->offer({m_State, index});
  }
}

void JobBatch::await(std::size_t index, std::chrono::microseconds slice, const std::function<void()>& whileWaiting)
{
  typedef WorkerPool::BatchState::Status Status;
  WorkerPool::BatchState& state = *m_State;
  if (state.claim(index)) {
    state.run(index, kCaller);
  }
  std::unique_lock<std::mutex> lock(state.mutex);
  while (!state.finished.wait_for(lock, slice, [&] { return state.status[index] == Status::Done; })) {
    lock.unlock();
    whileWaiting();
    lock.lock();
  }
  if (state.errors[index]) {
    std::rethrow_exception(state.errors[index]);
  }
}

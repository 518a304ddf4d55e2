// WorkerPool and JobBatch: a few threads that run numbered jobs for a caller
// who awaits their results in order. Plain C++ that knows nothing of Tcl:
// the jobs must not touch Tcl either.
//
// Who owns what:
// - A WorkerPool owns its threads and its queue. The threads start at the
//   first batch made on the pool; stop() (or the destructor) ends them.
// - A JobBatch belongs to the thread that made it, its caller. It holds jobs
//   0 to count-1 of one function; each job runs at most once (once exactly
//   when awaited), on a worker or on the caller, and its exception, if any,
//   is kept for the caller. A batch releases no job after its pool is gone.
//
// Which thread does what:
// - The caller releases jobs to the pool, awaits them, and destroys the
//   batch; the job function runs on a worker or on the caller, never on two
//   threads for the same job. What a job writes belongs to it until the
//   caller's await of it returns.
// - stop() may be called from any thread but a worker; a job never calls
//   into its pool or batch.
//
// Bounds and waits:
// - The queue holds at most queueLimit jobs. A job the pool refuses (queue
//   full, pool stopped, threads that could not start) stays with its batch,
//   and the caller runs it when it awaits it: nothing waits for room.
// - Awaiting a job that no worker has begun (released or not) runs it on
//   the caller; while a worker runs it, the caller runs the batch's
//   released jobs that no worker has begun, earliest first, and calls
//   whileWaiting after each, so that it never idles while work is queued.
//   Once every job left is in a worker's hands it waits, in slices, between
//   which it does what it must (such as servicing its events).
// - stop() drops the queued jobs (their callers run them), lets each worker
//   finish the job it runs, and joins the threads. Destroying a batch
//   withdraws its jobs not begun and waits for those running.
#ifndef WORKERS_WORKERPOOL_H
#define WORKERS_WORKERPOOL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class JobBatch;

class WorkerPool
{
public:
  // Threads that the pool starts at its first batch (at least one), and the
  // most jobs its queue holds (at least one).
  WorkerPool(std::size_t threads, std::size_t queueLimit);
  // Stops the pool.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t threads() const { return m_ThreadCount; }
  // Threads running now: 0 before the first batch and once stop() has begun.
  std::size_t running() const;
  // Drops the queued jobs, lets the running ones finish, joins the threads;
  // later offers are refused. Returns once every thread is joined, also
  // when another thread's stop() is joining them. Never call from a job.
  void stop();

private:
  friend class JobBatch;
  struct BatchState;
  struct QueuedJob
  {
    std::shared_ptr<BatchState> batch;
    std::size_t index;
  };

  // Queues the job, starting the threads if none runs yet; false when it
  // is refused.
  bool offer(QueuedJob job);
  // Wakes a sleeping thread (which wakes the others as the jobs come) when
  // jobs are about to be offered, starting the threads if none runs yet.
  void expect(std::size_t jobs);
  bool startThreadsLocked();
  bool wakeOneLocked();
  void work(std::size_t worker);
  void pollQueue(std::chrono::steady_clock::time_point until) const;

  const std::size_t m_ThreadCount;
  const std::size_t m_QueueLimit;
  mutable std::mutex m_Mutex;
  std::condition_variable m_Wake;
  std::condition_variable m_Joined;
  std::deque<QueuedJob> m_Queue;
  // The queue's length and whether stop() has begun, for the threads that
  // poll without the mutex.
  std::atomic<std::size_t> m_Queued{0};
  std::atomic<bool> m_StopRequested{false};
  std::vector<std::thread> m_Threads;
  // Threads waiting for jobs, and whether one of them is being woken.
  std::size_t m_Sleeping = 0;
  bool m_fWakeSent = false;
  bool m_fStopped = false;
  bool m_fJoining = false;
};

class JobBatch
{
public:
  // The worker number a job run by the caller is given.
  static constexpr std::size_t kCaller = static_cast<std::size_t>(-1);
  // Job i of the batch, run with the number of the worker that runs it (0
  // to threads-1) or kCaller.
  typedef std::function<void(std::size_t index, std::size_t worker)> Job;

  // count jobs of the function, none released yet; with no pool, every job
  // runs on the caller.
  JobBatch(WorkerPool* pool, std::size_t count, Job job);
  // Withdraws the jobs not begun and waits for those running.
  ~JobBatch();
  JobBatch(const JobBatch&) = delete;
  JobBatch& operator=(const JobBatch&) = delete;

  // Offers the job to the pool; a refused job waits for the caller.
  void release(std::size_t index);
  // Returns once the job is done, running it here if no worker has begun
  // it. While a worker runs it, runs here the released jobs no worker has
  // begun, then waits; calls whileWaiting after each job run so and each
  // wait of at most slice; a caller that will await the next jobs too may name a later one,
  // alsoWaitFor, whose end it then sleeps until as well (unless that job is
  // back with it), so that one wake finds several jobs done. Rethrows the
  // job's exception (at every await of it), never alsoWaitFor's.
  void await(std::size_t index, std::chrono::microseconds slice, const std::function<void()>& whileWaiting,
             std::size_t alsoWaitFor = static_cast<std::size_t>(-1));

private:
  WorkerPool* m_Pool;
  std::shared_ptr<WorkerPool::BatchState> m_State;
};

#endif

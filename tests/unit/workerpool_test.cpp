// WorkerPool and JobBatch: lazy start, jobs run once each on workers or the
// caller, the caller's work while it waits, exceptions handed to the caller,
// the bounded queue, and stopping or ending with work still queued.
// CTest labels: threads
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "workers/workerpool.h"

namespace {

const std::chrono::microseconds kSlice{1000};

void nothing() {}

// Holds the jobs that pass it until it opens; reports how many are held.
class Gate
{
public:
  void pass()
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    ++m_Held;
    m_Changed.notify_all();
    m_Changed.wait(lock, [this] { return m_fOpen; });
  }
  void awaitHeld(int count)
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_Held >= count; });
  }
  void open()
  {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_fOpen = true;
    m_Changed.notify_all();
  }

private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  int m_Held = 0;
  bool m_fOpen = false;
};

// Returns once a stop of the pool has taken its threads to join them: from
// then on its threads take no job.
void awaitStopBegun(const WorkerPool& pool)
{
  while (pool.running() != 0) {
    std::this_thread::yield();
  }
}

// Which worker ran each job, and how often each ran.
struct Record
{
  explicit Record(std::size_t count) : worker(count, 0), runs(count) {}
  std::vector<std::size_t> worker;
  std::vector<std::atomic<int>> runs;

  JobBatch::Job job(Gate* gate = nullptr, std::size_t gated = 0)
  {
    return [this, gate, gated](std::size_t index, std::size_t by) {
      worker[index] = by;
      ++runs[index];
      if (gate && index < gated) {
        gate->pass();
      }
    };
  }
};

}

TEST(WorkerPool, StartsItsThreadsAtTheFirstBatchAndStopsThem)
{
  WorkerPool pool(3, 8);
  EXPECT_EQ(pool.threads(), 3u);
  EXPECT_EQ(pool.running(), 0u);
  {
    JobBatch batch(&pool, 1, [](std::size_t, std::size_t) {});
    batch.release(0);
    EXPECT_EQ(pool.running(), 3u);
    batch.await(0, kSlice, nothing);
  }
  pool.stop();
  EXPECT_EQ(pool.running(), 0u);
  // A stopped pool refuses its jobs: the caller runs them.
  Record record(2);
  JobBatch batch(&pool, 2, record.job());
  batch.release(0);
  batch.await(0, kSlice, nothing);
  batch.await(1, kSlice, nothing);
  EXPECT_EQ(pool.running(), 0u);
  EXPECT_EQ(record.worker, (std::vector<std::size_t>{JobBatch::kCaller, JobBatch::kCaller}));
}

TEST(WorkerPool, EveryJobRunsOnceAndIsDoneWhenAwaited)
{
  // With no pool, with one thread, and with several: the caller awaits in
  // order, with and without releasing the jobs first.
  for (std::size_t threads : {0, 1, 4}) {
    for (bool released : {true, false}) {
      WorkerPool pool(threads, 4);
      const std::size_t count = 64;
      std::vector<std::size_t> square(count);
      Record record(count);
      JobBatch batch(threads ? &pool : nullptr, count, [&](std::size_t index, std::size_t worker) {
        record.job()(index, worker);
        square[index] = index * index;
      });
      for (std::size_t i = 0; released && i < count; ++i) {
        batch.release(i);
      }
      for (std::size_t i = 0; i < count; ++i) {
        batch.await(i, kSlice, nothing);
        ASSERT_EQ(square[i], i * i) << threads << " threads, job " << i;
      }
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(record.runs[i], 1) << threads << " threads, job " << i;
        EXPECT_TRUE(record.worker[i] == JobBatch::kCaller || record.worker[i] < threads);
        EXPECT_TRUE(released || record.worker[i] == JobBatch::kCaller);
      }
    }
  }
}

TEST(WorkerPool, TheCallerWorksWhileAWorkerRunsTheJobItAwaits)
{
  WorkerPool pool(1, 4);
  std::atomic<int> calls{0};
  Record record(1);
  JobBatch batch(&pool, 1, [&](std::size_t index, std::size_t worker) {
    record.job()(index, worker);
    while (calls < 3) {
      std::this_thread::yield();
    }
  });
  batch.release(0);
  while (record.runs[0] == 0) {
    std::this_thread::yield();
  }
  batch.await(0, std::chrono::microseconds(200), [&] { ++calls; });
  EXPECT_GE(calls, 3);
  EXPECT_EQ(record.worker[0], 0u);
}

TEST(WorkerPool, TheCallerRunsTheQueuedJobsWhileAWorkerHoldsTheOneItAwaits)
{
  // The one worker is held in job 0; the caller awaiting it runs every
  // other released job, earliest first, servicing after each, and only
  // then waits for job 0, which the last of them lets go.
  WorkerPool pool(1, 64);
  const std::size_t count = 6;
  Gate gate;
  Record record(count);
  std::vector<std::size_t> order;
  JobBatch batch(&pool, count, [&](std::size_t index, std::size_t worker) {
    record.job(&gate, 1)(index, worker);
    if (worker == JobBatch::kCaller) {
      order.push_back(index);
    }
  });
  for (std::size_t i = 0; i < count; ++i) {
    batch.release(i);
  }
  gate.awaitHeld(1);
  std::size_t services = 0;
  batch.await(0, kSlice, [&] {
    ++services;
    if (record.runs[count - 1] == 1) {
      gate.open();
    }
  });
  EXPECT_EQ(record.worker[0], 0u);
  EXPECT_EQ(order, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  EXPECT_GE(services, count - 1);
  for (std::size_t i = 1; i < count; ++i) {
    batch.await(i, kSlice, nothing);
    EXPECT_EQ(record.runs[i], 1) << "job " << i;
  }
}

TEST(WorkerPool, AJobsExceptionReachesItsCallerAtEveryAwait)
{
  for (std::size_t threads : {0, 2}) {
    WorkerPool pool(threads, 8);
    JobBatch batch(threads ? &pool : nullptr, 4, [](std::size_t index, std::size_t) {
      if (index % 2) {
        throw std::runtime_error("job " + std::to_string(index));
      }
    });
    for (std::size_t i = 0; i < 4; ++i) {
      batch.release(i);
    }
    for (std::size_t i : {0, 1, 1, 2, 3}) {
      try {
        batch.await(i, kSlice, nothing);
        EXPECT_EQ(i % 2, 0u) << "job " << i;
      }
      catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "job " + std::to_string(i));
      }
    }
  }
}

TEST(WorkerPool, TheQueueRefusesJobsPastItsLimitAndTheCallerRunsThem)
{
  WorkerPool pool(1, 2);
  Gate gate;
  Record record(6);
  JobBatch batch(&pool, 6, record.job(&gate, 1));
  batch.release(0);
  gate.awaitHeld(1);
  for (std::size_t i = 1; i < 6; ++i) {
    batch.release(i);
  }
  gate.open();
  for (std::size_t i = 0; i < 6; ++i) {
    batch.await(i, kSlice, nothing);
  }
  EXPECT_EQ(record.worker[0], 0u);
  // Jobs 1 and 2 were queued; 3 to 5 were refused.
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(record.worker[i], JobBatch::kCaller) << "job " << i;
  }
}

TEST(WorkerPool, StopLetsTheRunningJobFinishAndLeavesTheQueuedOnesToTheCaller)
{
  WorkerPool pool(2, 16);
  Gate gate;
  Record record(8);
  JobBatch batch(&pool, 8, record.job(&gate, 2));
  for (std::size_t i = 0; i < 8; ++i) {
    batch.release(i);
  }
  gate.awaitHeld(2);
  // Two stops at once: both return once the threads are joined.
  std::thread first([&] { pool.stop(); });
  std::thread second([&] { pool.stop(); });
  awaitStopBegun(pool);
  gate.open();
  first.join();
  second.join();
  EXPECT_EQ(pool.running(), 0u);
  for (std::size_t i = 0; i < 8; ++i) {
    batch.await(i, kSlice, nothing);
    EXPECT_EQ(record.runs[i], 1) << "job " << i;
    EXPECT_EQ(record.worker[i] == JobBatch::kCaller, i >= 2) << "job " << i;
  }
}

TEST(WorkerPool, EndingABatchWithdrawsItsQueuedJobsAndWaitsForTheRunningOnes)
{
  WorkerPool pool(1, 16);
  Gate gate;
  Record record(8);
  std::atomic<bool> ended{false};
  std::thread opener([&] {
    gate.awaitHeld(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ended);
    gate.open();
  });
  {
    JobBatch batch(&pool, 8, record.job(&gate, 1));
    for (std::size_t i = 0; i < 8; ++i) {
      batch.release(i);
    }
    gate.awaitHeld(1);
  }
  ended = true;
  opener.join();
  // The pool is still good for the next batch, whose jobs its thread runs
  // once it has skipped the withdrawn ones.
  JobBatch next(&pool, 1, [](std::size_t, std::size_t) {});
  next.release(0);
  next.await(0, kSlice, nothing);
  EXPECT_EQ(record.runs[0], 1);
  for (std::size_t i = 1; i < 8; ++i) {
    EXPECT_EQ(record.runs[i], 0) << "job " << i;
  }
}

TEST(WorkerPool, DestroyingThePoolWithQueuedWorkEndsPromptly)
{
  Gate gate;
  Record record(4);
  auto pool = std::make_unique<WorkerPool>(1, 8);
  JobBatch batch(pool.get(), 4, record.job(&gate, 1));
  for (std::size_t i = 0; i < 4; ++i) {
    batch.release(i);
  }
  gate.awaitHeld(1);
  WorkerPool* stopping = pool.get();
  std::thread opener([&] {
    awaitStopBegun(*stopping);
    gate.open();
  });
  pool.reset();
  opener.join();
  EXPECT_EQ(record.runs[0], 1);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(record.runs[i], 0) << "job " << i;
  }
}

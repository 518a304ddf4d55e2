// ReadoutWorkers: the process's crew of readout threads starts its threads
// at its first job, is shared by the commands that use it, ends (its
// threads joined) with the last of them, and is made anew for a later one.
// CTest labels: threads
#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include "readoutworkers.h"

namespace {

void runOneJob(ReadoutCrew& crew)
{
  JobBatch batch(&crew.pool(), 1, [](std::size_t, std::size_t) {});
  batch.release(0);
  batch.await(0, std::chrono::milliseconds(1), [] {});
}

}

TEST(ReadoutWorkers, TheCrewEndsWithTheLastUse)
{
  if (readoutThreads() == 0) {
    GTEST_SKIP() << "a single core: readouts run on their own thread alone";
  }
  EXPECT_FALSE(readoutCrew());
  auto firstUse = std::make_unique<ReadoutWorkersUse>();
  auto secondUse = std::make_unique<ReadoutWorkersUse>();
  const std::shared_ptr<ReadoutCrew> crew = readoutCrew();
  ASSERT_TRUE(crew);
  EXPECT_EQ(crew->pool().running(), 0u);
  runOneJob(*crew);
  EXPECT_EQ(crew->pool().running(), readoutThreads());
  EXPECT_EQ(readoutCrew(), crew);

  firstUse.reset();
  EXPECT_EQ(crew->pool().running(), readoutThreads());
  secondUse.reset();
  EXPECT_EQ(crew->pool().running(), 0u);
  EXPECT_FALSE(readoutCrew());

  // A later use makes a new crew.
  {
    ReadoutWorkersUse use;
    const std::shared_ptr<ReadoutCrew> next = readoutCrew();
    ASSERT_TRUE(next);
    EXPECT_NE(next, crew);
    runOneJob(*next);
    EXPECT_EQ(next->pool().running(), readoutThreads());
  }
  EXPECT_FALSE(readoutCrew());
}

// ReadoutCrew: the process's readout crew starts its threads at its first
// job, is shared by the commands that hold it, ends (its threads joined)
// with the last hold, and is made anew for a later one.
// CTest labels: threads
#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <algorithm>
#include <cstdlib>
#include "digitizer/readoutcrew.h"
#include "workers/usablecpus.h"

namespace {

void runOneJob(ReadoutCrew& crew)
{
  JobBatch batch(&crew.pool(), 1, [](std::size_t, std::size_t) {});
  batch.release(0);
  batch.await(0, std::chrono::milliseconds(1), [] {});
}

}

TEST(ReadoutCrew, TheCrewEndsWithTheLastHold)
{
  if (readoutThreads() == 0) {
    GTEST_SKIP() << "a single core: readouts run on their own thread alone";
  }
  EXPECT_FALSE(readoutCrew());
  auto firstHold = std::make_unique<ReadoutCrewHold>();
  auto secondHold = std::make_unique<ReadoutCrewHold>();
  const std::shared_ptr<ReadoutCrew> crew = readoutCrew();
  ASSERT_TRUE(crew);
  EXPECT_EQ(crew->pool().running(), 0u);
  runOneJob(*crew);
  EXPECT_EQ(crew->pool().running(), readoutThreads());
  EXPECT_EQ(readoutCrew(), crew);

  firstHold.reset();
  EXPECT_EQ(crew->pool().running(), readoutThreads());
  secondHold.reset();
  EXPECT_EQ(crew->pool().running(), 0u);
  EXPECT_FALSE(readoutCrew());

  // A later hold makes a new crew.
  {
    ReadoutCrewHold hold;
    const std::shared_ptr<ReadoutCrew> next = readoutCrew();
    ASSERT_TRUE(next);
    EXPECT_NE(next, crew);
    runOneJob(*next);
    EXPECT_EQ(next->pool().running(), readoutThreads());
  }
  EXPECT_FALSE(readoutCrew());
}

namespace {

// Sets or clears an environment variable for the time the holder lives.
class ScopedVariable
{
public:
  ScopedVariable(const char* name, const char* value) : m_Name(name) { set(value); }
  ~ScopedVariable() { set(nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  void set(const char* value)
  {
#ifdef _WIN32
    _putenv_s(m_Name, value ? value : "");
#else
    value ? setenv(m_Name, value, 1) : unsetenv(m_Name);
#endif
  }

  const char* m_Name;
};

}

TEST(ReadoutCrew, TheCrewFollowsTheUsableProcessorsUnlessTheVariableSetsIt)
{
  const std::size_t cpus = usableCpus();
  EXPECT_GE(cpus, 1u);
  EXPECT_LE(cpus, affinityCpus());
  EXPECT_EQ(readoutThreads(), cpus > 1 ? std::min(cpus, kMaxReadoutThreads) : 0);
  // A count, 0 among them, is taken as it is (up to the most); anything
  // else leaves the processors' count.
  const struct
  {
    const char* value;
    std::size_t threads;
  } cases[] = {{"3", 3}, {"0", 0}, {"1", 1}, {"9", 9}, {"100000", kMostReadoutThreads},
               {"two", readoutThreads()}, {"-1", readoutThreads()}, {"2x", readoutThreads()}};
  for (const auto& row : cases) {
    ScopedVariable variable(kReadoutThreadsVariable, row.value);
    EXPECT_EQ(readoutThreads(), row.threads) << row.value;
  }

  // A crew of another size is replaced by one of the size asked for.
  {
    ReadoutCrewHold hold;
    std::shared_ptr<ReadoutCrew> first;
    {
      ScopedVariable variable(kReadoutThreadsVariable, "2");
      first = readoutCrew();
      ASSERT_TRUE(first);
      EXPECT_EQ(first->pool().threads(), 2u);
      EXPECT_EQ(readoutCrew(), first);
    }
    ScopedVariable variable(kReadoutThreadsVariable, "3");
    const std::shared_ptr<ReadoutCrew> second = readoutCrew();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pool().threads(), 3u);
    // The first still serves the readout that holds it.
    runOneJob(*first);
    ScopedVariable none(kReadoutThreadsVariable, "0");
    EXPECT_FALSE(readoutCrew());
  }
}

TEST(ReadoutCrew, AControlGroupQuotaGivesItsProcessorsRoundedUp)
{
  const struct
  {
    const char* text;
    std::size_t cpus;
  } cases[] = {{"max 100000", 0}, {"200000 100000", 2}, {"150000 100000", 2}, {"50000 100000", 1},
               {"100000 100000\n", 1}, {"", 0}, {"max", 0}, {"0 100000", 0}, {"100000 0", 0}, {"-5 100000", 0}};
  for (const auto& row : cases) {
    EXPECT_EQ(cpusOfQuota(row.text), row.cpus) << row.text;
  }
}

// Tests of the correction cache on a simulated xx316 board: tables read once
// per handle, a load that fails keeping nothing, and an entry held by a
// readout outliving its discarding.
#include <gtest/gtest.h>
#include <algorithm>
#include "VELKDigitizer.h"
#include "correctioncache.h"
#include "velksimcall.h"
#include "velksimcontrol.h"

namespace {

class CorrectionCacheTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    velksim::reset();
    velksim::selectProfile("vme316");
    ASSERT_EQ(VELK_Success, velksim::invoke("VELK_DGTZ_Open", {0, 0, 0, 0u, &m_Handle}));
    velksim::clearCalls();
  }
  void TearDown() override { velksim::reset(); }

  static long pageReads()
  {
    const auto calls = velksim::calls();
    return std::count_if(calls.begin(), calls.end(), [](const velksim::LoggedCall& call) {
      return call.operation == "VELK_Comm_RegReadList";
    });
  }

  int32_t m_Handle = -1;
};

TEST_F(CorrectionCacheTest, ReadsABoardOncePerHandle)
{
  CorrectionCache cache;
  auto first = cache.entryFor(m_Handle);
  auto second = cache.entryFor(m_Handle);
  EXPECT_EQ(first, second);
  EXPECT_EQ(4u, first->tables.size());
  EXPECT_EQ(0u, first->frequencyIndex);
  EXPECT_EQ(4 * 88, pageReads());
}

TEST_F(CorrectionCacheTest, AFailedPageReadKeepsNothingAndTheNextRequestLoadsAgain)
{
  CorrectionCache cache;
  velksim::injectFault("VELK_Comm_RegReadList", VELK_CommunicationError, 1);
  EXPECT_EQ(nullptr, cache.entryFor(m_Handle));
  EXPECT_EQ(1, pageReads());
  auto loaded = cache.entryFor(m_Handle);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(4u, loaded->tables.size());
  EXPECT_EQ(loaded, cache.entryFor(m_Handle));
  EXPECT_EQ(1 + 4 * 88, pageReads());
}

TEST_F(CorrectionCacheTest, AHeldEntryOutlivesItsDiscarding)
{
  CorrectionCache cache;
  auto held = cache.entryFor(m_Handle);
  const CorrectionTable* table = held->tableOf(3);
  const float timeOffset = table->timeOffsets[1023];
  cache.discard(m_Handle);
  cache.discard(m_Handle);
  EXPECT_EQ(timeOffset, held->tableOf(3)->timeOffsets[1023]);
  auto reloaded = cache.entryFor(m_Handle);
  EXPECT_NE(held, reloaded);
  EXPECT_EQ(2 * 4 * 88, pageReads());
  EXPECT_EQ(nullptr, held->tableOf(4));
}

}

// Tests of the correction cache on a simulated xx316 board: tables read once
// per handle, a group that fails missing alone and read again only when asked
// for and due, and an entry held by a readout outliving a later load and its
// discarding.
#include <gtest/gtest.h>
#include <algorithm>
#include "VELKDigitizer.h"
#include "digitizer/correctioncache.h"
#include "velksim/model/velksimcall.h"
#include "velksim/model/velksimcontrol.h"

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
  EXPECT_EQ(0u, first->missingGroups());
  EXPECT_EQ(0u, first->frequencyIndex);
  EXPECT_EQ(4 * 88, pageReads());
}

TEST_F(CorrectionCacheTest, AGroupThatFailsIsMissingAloneAndReadAgainWhenAskedAndDue)
{
  const std::chrono::hours never(1);
  const std::chrono::milliseconds now(0);
  CorrectionCache cache;
  velksim::setFlashFault(m_Handle, 1, VELK_CommunicationError);
  auto partial = cache.entryFor(m_Handle);
  EXPECT_EQ(0x2u, partial->missingGroups());
  EXPECT_EQ(3 * 88, pageReads());
  EXPECT_EQ(partial, cache.entryFor(m_Handle));
  EXPECT_EQ(partial, cache.retry(m_Handle, 0xF, never));
  EXPECT_EQ(partial, cache.retry(m_Handle, 0xD, now));
  EXPECT_EQ(3 * 88, pageReads());

  velksim::setFlashFault(m_Handle, 1, 0);
  auto complete = cache.retry(m_Handle, 0xF, now);
  EXPECT_EQ(0u, complete->missingGroups());
  EXPECT_EQ(4 * 88, pageReads());
  // The tables that loaded at first are kept, not read again; the entry
  // handed out before is left as it was.
  EXPECT_EQ(partial->tableOf(0), complete->tableOf(0));
  EXPECT_EQ(nullptr, partial->tableOf(1));
  EXPECT_EQ(complete, cache.entryFor(m_Handle));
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

// Tests of the simulated VELKDigitizer and VELKComm libraries through their C
// entry points: each operation reaches the board model under its own name
// with its arguments in order, and the front ends cover exactly the
// operations the model runs.
#include <gtest/gtest.h>
#include <set>
#include "VELKComm.h"
#include "VELKDigitizer.h"
#include "velksim/model/velksimcontrol.h"

namespace {

// The return codes are gathered in call order and later paired by position with the model's log.
// An operation added to the model makes the last comparison fail until it is called here through
// ok.
TEST(VelksimFrontEnds, EveryOperationReachesTheModelAndSucceedsWithValidArguments)
{
  velksim::reset();
  std::vector<int32_t> codes;
  // Codes are only stored here and judged at the end, where the log supplies the operation name
  // for the failure message.
  auto ok = [&codes](int32_t code) { codes.push_back(code); };
  int32_t h = -1, i = 0, j = 0, k = 0;
  uint32_t u = 0, v = 0, w = 0;
  uint8_t byte = 0;
  uint16_t half = 0;

  // After a reset the current profile is vme64, whose 8 groups the group operations below depend
  // on; a board without groups would refuse them.
  ok(VELK_DGTZ_Open(VELK_LinkOptical, 0, 0, 0x10000000, &h));
  ok(VELK_DGTZ_WriteRegister(h, 0x8000, 1));
  ok(VELK_DGTZ_ReadRegister(h, 0x8000, &u));
  VELK_DGTZ_BoardInfo_t info;
  ok(VELK_DGTZ_GetInfo(h, &info));
  ok(VELK_DGTZ_Reset(h));
  ok(VELK_DGTZ_ClearData(h));
  ok(VELK_DGTZ_Trigger(h));
  ok(VELK_DGTZ_StartAcquisition(h));
  ok(VELK_DGTZ_StopAcquisition(h));

  ok(VELK_DGTZ_SetDualEdgeSampling(h, 1));
  ok(VELK_DGTZ_GetDualEdgeSampling(h, &u));
  ok(VELK_DGTZ_SetChannelEnables(h, 0xFF));
  ok(VELK_DGTZ_GetChannelEnables(h, &u));
  ok(VELK_DGTZ_SetGroupEnables(h, 0x3));
  ok(VELK_DGTZ_GetGroupEnables(h, &u));
  ok(VELK_DGTZ_SetSwTriggerMode(h, 1));
  ok(VELK_DGTZ_GetSwTriggerMode(h, &i));
  ok(VELK_DGTZ_SetExtTriggerMode(h, 3));
  ok(VELK_DGTZ_GetExtTriggerMode(h, &i));
  // The mode comes before the mask, so this sets mode 1 on channels 0 and 2. The matching get
  // takes a single channel index instead of a mask.
  ok(VELK_DGTZ_SetChannelSelfTrigger(h, 1, 0x5));
  ok(VELK_DGTZ_GetChannelSelfTrigger(h, 2, &i));
  ok(VELK_DGTZ_SetGroupSelfTrigger(h, 2, 0x1));
  ok(VELK_DGTZ_GetGroupSelfTrigger(h, 0, &i));
  ok(VELK_DGTZ_SetChannelGroupMask(h, 1, 0x0F));
  ok(VELK_DGTZ_GetChannelGroupMask(h, 1, &u));
  ok(VELK_DGTZ_SetPostTrigger(h, 20));
  ok(VELK_DGTZ_GetPostTrigger(h, &u));
  ok(VELK_DGTZ_SetDPPPreTrigger(h, 3, 64));
  ok(VELK_DGTZ_GetDPPPreTrigger(h, 3, &u));
  ok(VELK_DGTZ_SetChannelDCOffset(h, 5, 1000));
  ok(VELK_DGTZ_GetChannelDCOffset(h, 5, &u));
  ok(VELK_DGTZ_SetGroupDCOffset(h, 2, 1000));
  ok(VELK_DGTZ_GetGroupDCOffset(h, 2, &u));
  ok(VELK_DGTZ_SetChannelTriggerThreshold(h, 5, 100));
  ok(VELK_DGTZ_GetChannelTriggerThreshold(h, 5, &u));
  ok(VELK_DGTZ_SetGroupTriggerThreshold(h, 2, 100));
  ok(VELK_DGTZ_GetGroupTriggerThreshold(h, 2, &u));
  ok(VELK_DGTZ_SetChannelTriggerEdge(h, 5, 1));
  ok(VELK_DGTZ_GetChannelTriggerEdge(h, 5, &i));

  ok(VELK_DGTZ_SetRecordLength(h, 2048, 3));
  // The output pointer stands between the handle and the channel here, unlike in the other indexed
  // get operations, which take the index before it.
  ok(VELK_DGTZ_GetRecordLength(h, &u, 3));
  EXPECT_EQ(2048u, u);
  ok(VELK_DGTZ_SetZeroSuppressionMode(h, 2));
  ok(VELK_DGTZ_GetZeroSuppressionMode(h, &i));
  ok(VELK_DGTZ_SetChannelZSParams(h, 1, 1, -5, 6));
  ok(VELK_DGTZ_GetChannelZSParams(h, 1, &i, &j, &k));
  ok(VELK_DGTZ_SetAcquisitionMode(h, 1));
  ok(VELK_DGTZ_GetAcquisitionMode(h, &i));
  ok(VELK_DGTZ_SetRunSynchronizationMode(h, 3));
  ok(VELK_DGTZ_GetRunSynchronizationMode(h, &i));
  ok(VELK_DGTZ_SetMonitorOutput(h, 2));
  ok(VELK_DGTZ_GetMonitorOutput(h, &i));
  ok(VELK_DGTZ_SetInspectionParams(h, 1, 2, 3, 1));
  ok(VELK_DGTZ_GetInspectionParams(h, &u, &v, &i, &w));
  ok(VELK_DGTZ_SetEventPackaging(h, 1));
  ok(VELK_DGTZ_GetEventPackaging(h, &u));
  ok(VELK_DGTZ_SetMaxAggregatesBLT(h, 10));
  ok(VELK_DGTZ_GetMaxAggregatesBLT(h, &u));
  ok(VELK_DGTZ_SetMaxEventsBLT(h, 10));
  ok(VELK_DGTZ_GetMaxEventsBLT(h, &u));
  ok(VELK_DGTZ_SetDPPAggregation(h, 1, 2));
  ok(VELK_DGTZ_SetIOLevel(h, 1));
  ok(VELK_DGTZ_GetIOLevel(h, &i));

  ok(VELK_DGTZ_SetInterruptConfig(h, 1, 2, 0x55, 1, 1));
  ok(VELK_DGTZ_GetInterruptConfig(h, &u, &byte, &v, &half, &i));
  // One raise serves all the calls that follow, since the board wait, the VME wait and the
  // acknowledge each use up a count of their own. Level 2 is bit 2 of the wait's mask, 0x04.
  velksim::raiseInterrupt(h);
  ok(VELK_DGTZ_IRQWait(h, 0));
  ok(VELK_DGTZ_VMEIRQWait(VELK_LinkOptical, 0, 0, 0x04, 0, &i));
  ok(VELK_DGTZ_CheckVmeIPL(h, &byte));
  ok(VELK_DGTZ_VMEIack(h, 2, &u));
  EXPECT_EQ(0x55u, u);

  char* buffer = nullptr;
  char* start = nullptr;
  VELK_DGTZ_EventInfo_t where;
  VELK_DGTZ_UINT16_EVENT_t* event = nullptr;
  // The bytes are six little-endian words: 6, 1, 2, 0, 3, 4. The first is the event's size in
  // words and the fourth its channel mask; with mask 0 no samples follow, so the header alone is
  // one whole event.
  velksim::injectData(h, {6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
  ok(VELK_DGTZ_AllocateReadBuffer(h, &buffer, &u));
  ok(VELK_DGTZ_TransferData(h, 0, buffer, &u));
  ok(VELK_DGTZ_CountEvents(h, buffer, u, &v));
  EXPECT_EQ(1u, v);
  ok(VELK_DGTZ_LocateEvent(h, buffer, u, 0, &where, &start));
  ok(VELK_DGTZ_UnpackEvent(h, start, &event));
  ok(VELK_DGTZ_ReleaseEvent(h, &event));
  ok(VELK_DGTZ_ReleaseReadBuffer(&buffer));

  const uint32_t addresses[] = {0x8000, 0x8004};
  uint32_t values[2];
  int32_t status[2];
  ok(VELK_Comm_RegWrite(h, 0x8004, 7));
  ok(VELK_Comm_RegRead(h, 0x8004, &u));
  ok(VELK_Comm_RegReadList(h, addresses, 2, values, status));
  EXPECT_EQ(7u, values[1]);
  // The close has to come last, because a closed handle is refused by every later call.
  ok(VELK_DGTZ_Close(h));

  const std::vector<velksim::LoggedCall> calls = velksim::calls();
  // Assertion rather than expectation: the loop below indexes codes by log position and would read
  // past its end if the log were longer.
  ASSERT_EQ(codes.size(), calls.size());
  std::set<std::string> called;
  for (size_t n = 0; n < calls.size(); ++n) {
    EXPECT_EQ(VELK_Success, codes[n]) << calls[n].operation;
    called.insert(calls[n].operation);
  }
  const std::vector<std::string> names = velksim::operationNames();
  // Comparing sets in both directions catches an operation that the front ends lack as well as one
  // logged under a name the model does not list.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), called);
  velksim::reset();
}

TEST(VelksimFrontEnds, ArgumentsReachTheLogInTheirDeclaredOrder)
{
  velksim::reset();
  uint32_t length = 0;
  // No board is open, so handle 3 is refused, but the log records a call whatever its result.
  // Pointers are logged only as ptr or null, which keeps the expected text independent of
  // addresses.
  VELK_DGTZ_GetRecordLength(3, &length, 5);
  // 0x81 is an 8-bit argument and must be logged as the number 129, not as a character.
  VELK_DGTZ_VMEIRQWait(2, 1, 4, 0x81, 0, nullptr);
  const std::vector<velksim::LoggedCall> calls = velksim::calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ((std::vector<std::string>{"3", "ptr", "5"}), calls[0].arguments);
  EXPECT_EQ((std::vector<std::string>{"2", "1", "4", "129", "0", "null"}), calls[1].arguments);
  velksim::reset();
}

}

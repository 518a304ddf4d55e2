// Tests of the simulated board model through its generic entry
// (velksim::invoke) and its control interface: the call log, faults, the
// library's checks, settings, profiles and board information, registers,
// interrupts, readout and reset.
// CTest labels: threads
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include "VELKDigitizer.h"
#include "velksim/model/velksimcall.h"
#include "velksim/model/velksimcontrol.h"

namespace {

using velksim::invoke;

// The model's state is shared by the whole process, so each test resets it both before and after
// itself and leaves no boards, faults or log entries to the next one.
class VelksimModel : public ::testing::Test
{
protected:
  void SetUp() override { velksim::reset(); }
  void TearDown() override { velksim::reset(); }

  // Opens a board of the current profile on a usb link; returns its handle.
  static int32_t open(int32_t link = 0)
  {
    int32_t handle = -1;
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_Open", {0, link, 0, 0u, &handle}));
    return handle;
  }

  // Opens a board of the profile on a link of its own.
  static int32_t openProfile(const std::string& profile)
  {
    velksim::selectProfile(profile);
    // The number of open boards serves as an unused link number, which holds while boards are
    // opened only this way and none is closed. With links 0 and 1 open and link 0 then closed, the
    // count 1 would name the link still in use.
    return open(static_cast<int32_t>(velksim::openBoards().size()));
  }

  // The log must hold at least one call, since back() of an empty vector is undefined.
  static velksim::LoggedCall lastCall() { return velksim::calls().back(); }
};

TEST_F(VelksimModel, LogsEveryCallWithItsArgumentsAsTheirCTypes)
{
  const int32_t h = open();
  // The values sit near the ends of their types, so an argument logged with the wrong width or
  // sign shows: 0xFFFFFFFF must appear as 4294967295 while the signed -1 stays -1. The return code
  // does not matter here.
  invoke("VELK_DGTZ_SetInterruptConfig", {h, 1u, uint8_t(200), 0xFFFFFFFFu, uint16_t(65535), -1});
  EXPECT_EQ("VELK_DGTZ_SetInterruptConfig", lastCall().operation);
  EXPECT_EQ((std::vector<std::string>{"0", "1", "200", "4294967295", "65535", "-1"}), lastCall().arguments);

  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_GetInfo", {h, static_cast<VELK_DGTZ_BoardInfo_t*>(nullptr)}));
  EXPECT_EQ((std::vector<std::string>{"0", "null"}), lastCall().arguments);

  uint32_t value = 0;
  EXPECT_EQ(VELK_InvalidHandle, invoke("VELK_DGTZ_GetPostTrigger", {7, &value}));
  EXPECT_EQ((std::vector<std::string>{"7", "ptr"}), lastCall().arguments);
  // The open, the configuration and the two refused calls make four; refusal does not keep a call
  // out of the log.
  EXPECT_EQ(4u, velksim::calls().size());

  velksim::clearCalls();
  EXPECT_TRUE(velksim::calls().empty());
}

// The log holds the most recent 100000 calls: past that, each call drops the
// oldest, and the order stays oldest first.
TEST_F(VelksimModel, FullLogDropsItsOldestCallsAndKeepsTheOrder)
{
  const int32_t h = open();
  const uint32_t extra = 5;
  // With the open, 100005 calls are made, so five are dropped: the open and i = 0 to 3. The oldest
  // left has i = 4 and logs 4; the newest has i = 100003, which is 13 modulo 101.
  for (uint32_t i = 0; i < 100000 + extra - 1; ++i) {
    invoke("VELK_DGTZ_SetPostTrigger", {h, i % 101});
  }
  const std::vector<velksim::LoggedCall> logged = velksim::calls();
  ASSERT_EQ(100000u, logged.size());
  EXPECT_EQ((std::vector<std::string>{"0", std::to_string((extra - 1) % 101)}), logged.front().arguments);
  EXPECT_EQ((std::vector<std::string>{"0", std::to_string((100000 + extra - 2) % 101)}), logged.back().arguments);
}

// Calls made by several threads at once all reach the log, each thread's in
// the order it made them; a clear drops every one.
TEST_F(VelksimModel, CallsOfThreadsAtOnceAllReachTheLogInTheirOrder)
{
  const int32_t h = open();
  constexpr uint32_t kThreads = 4;
  constexpr uint32_t kCalls = 4000;
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    // Both values are captured by copy, because t changes while the threads are starting.
    threads.emplace_back([h, t] {
      uint32_t value = 0;
      for (uint32_t i = 0; i < kCalls; ++i) {
        // The address says which thread made the call, and its how-manieth.
        invoke("VELK_DGTZ_ReadRegister", {h, 4 * (t * kCalls + i), &value});
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::vector<velksim::LoggedCall> logged = velksim::calls();
  ASSERT_EQ(1 + kThreads * kCalls, logged.size());
  std::vector<uint32_t> next(kThreads, 0);
  for (size_t k = 1; k < logged.size(); ++k) {
    // The logged address is taken apart again: thread 2's call 5 reads 4 * 8005 = 32020, which
    // gives call 8005, thread 8005 / 4000 = 2 and place 5. The largest address, 63996, still lies
    // below the register limit of 0x10000.
    const uint32_t call = static_cast<uint32_t>(std::stoul(logged[k].arguments.at(1))) / 4;
    // next holds the place expected from each thread. Calls of different threads may interleave
    // freely, but a lost, doubled or swapped call of one thread breaks its sequence.
    ASSERT_EQ(next.at(call / kCalls)++, call % kCalls) << k;
  }
  velksim::clearCalls();
  EXPECT_TRUE(velksim::calls().empty());
  invoke("VELK_DGTZ_ReadRegister", {h, 0u, static_cast<uint32_t*>(nullptr)});
  EXPECT_EQ(1u, velksim::calls().size());
}

// Calls of operations the model lacks, and calls of more arguments than any
// operation takes, reach the log whole.
TEST_F(VelksimModel, LogKeepsUnknownOperationsAndLongArgumentLists)
{
  std::string name = "VELK_DGTZ_NoSuchOperation";
  EXPECT_EQ(VELK_NotYetImplemented, invoke(name.c_str(), {1, 2u, 3, 4u, 5, 6u, 7, 8u, 9, static_cast<const void*>(nullptr)}));
  // The reassignment changes or frees the characters that the call was given, so the log passes
  // only if it kept its own copy of the name.
  name = "overwritten after the call";
  EXPECT_EQ("VELK_DGTZ_NoSuchOperation", lastCall().operation);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "null"}), lastCall().arguments);
}

TEST_F(VelksimModel, CountedFaultReturnsItsCodeWithoutDoingAnythingThenExpires)
{
  const int32_t h = open();
  velksim::injectFault("VELK_DGTZ_SetPostTrigger", VELK_NotAllowedOnBoardType, 2);
  EXPECT_EQ(VELK_NotAllowedOnBoardType, invoke("VELK_DGTZ_SetPostTrigger", {h, 10u}));
  // The fault counts down with each call it answers and is gone from the list after the second.
  EXPECT_EQ(1, velksim::faults().at(0).calls);
  EXPECT_EQ(VELK_NotAllowedOnBoardType, invoke("VELK_DGTZ_SetPostTrigger", {h, 20u}));
  EXPECT_TRUE(velksim::faults().empty());
  // 50 is the default, so neither the 10 nor the 20 of the faulted calls reached the board.
  EXPECT_EQ(50, velksim::boardSetting(h, "postTrigger"));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetPostTrigger", {h, 30u}));
  EXPECT_EQ(30, velksim::boardSetting(h, "postTrigger"));
  EXPECT_EQ(4u, velksim::calls().size());
}

TEST_F(VelksimModel, FaultUntilClearedComesBeforeEveryCheckAndCanBeSuccess)
{
  // Without a count the fault lasts until it is cleared. Handle 42 was never opened, so getting
  // the fault's code instead of VELK_InvalidHandle shows that faults are looked up before the
  // handle is.
  velksim::injectFault("VELK_DGTZ_Close", VELK_CommunicationError);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(VELK_CommunicationError, invoke("VELK_DGTZ_Close", {42}));
  }
  velksim::clearFault("VELK_DGTZ_Close");
  EXPECT_EQ(VELK_InvalidHandle, invoke("VELK_DGTZ_Close", {42}));

  const int32_t h = open();
  velksim::injectFault("VELK_DGTZ_GetInfo", VELK_Success);
  VELK_DGTZ_BoardInfo_t info;
  // The fill pattern makes any write visible: a faulted call that answers success must still leave
  // the caller's structure as it was.
  std::memset(&info, 0xA5, sizeof info);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetInfo", {h, &info}));
  EXPECT_EQ(0xA5A5A5A5u, info.Channels);

  // This fault still has one call to go, so clearFaults is shown to drop faults that have not run
  // out.
  velksim::injectFault("VELK_DGTZ_Reset", -30, 1);
  velksim::clearFaults();
  EXPECT_TRUE(velksim::faults().empty());
}

TEST_F(VelksimModel, RefusesFaultsForUnknownOperationsOrWithoutCalls)
{
  // A misspelt name is refused at once; accepted, it would be a fault that never fires and a test
  // that quietly checks nothing.
  EXPECT_THROW(velksim::injectFault("VELK_DGTZ_Opne", -1), std::invalid_argument);
  EXPECT_THROW(velksim::injectFault("VELK_DGTZ_Open", -1, 0), std::invalid_argument);
  EXPECT_TRUE(velksim::faults().empty());
}

TEST_F(VelksimModel, OpenGivesSequentialHandlesNeverReused)
{
  EXPECT_EQ(0, open(0));
  EXPECT_EQ(1, open(1));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_Close", {0}));
  // Link 0 is free again after the close, but its new board gets handle 2, so a stale handle 0
  // cannot reach a different board.
  EXPECT_EQ(2, open(0));
  EXPECT_EQ((std::vector<int32_t>{1, 2}), velksim::openBoards());
}

TEST_F(VelksimModel, OpenChecksLinkTypeAddressAndDuplicates)
{
  int32_t h = -1;
  // A duplicate is the same type, link, node and base together: type 5 opens a second base on the
  // same link, and type 4 may repeat the first base. The cases run in order and build on the
  // boards opened before them.
  const struct {
    int32_t type, link, node;
    uint32_t base;
    int32_t code;
  } cases[] = {
    {6, 0, 0, 0, VELK_InvalidLinkType},  {-1, 0, 0, 0, VELK_InvalidLinkType},
    {1, -1, 0, 0, VELK_InvalidParameter}, {1, 0, -2, 0, VELK_InvalidParameter},
    {5, 0, 1, 0x32100000, VELK_Success},  {5, 0, 1, 0x32100000, VELK_AlreadyOpen},
    {5, 0, 1, 0x32200000, VELK_Success},  {4, 0, 1, 0x32100000, VELK_Success},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, invoke("VELK_DGTZ_Open", {c.type, c.link, c.node, c.base, &h}))
      << c.type << " " << c.link << " " << c.node << " " << c.base;
  }
  EXPECT_EQ(3u, velksim::openBoards().size());
  // Refused opens use up no handle number and leave h alone, so the three successes were given 0,
  // 1 and 2.
  EXPECT_EQ(2, h);
}

TEST_F(VelksimModel, OpenRefusesMoreThanTheMaximumOfBoards)
{
  int32_t link = 0;
  int32_t h = -1;
  // Links 0 to 63 open and link 64 is the first refusal, so link ends as the count of boards. The
  // repeated call then shows that the refusal is for their number.
  while (invoke("VELK_DGTZ_Open", {0, link, 0, 0u, &h}) == VELK_Success) {
    ++link;
  }
  EXPECT_EQ(64, link);
  EXPECT_EQ(VELK_TooManyDevices, invoke("VELK_DGTZ_Open", {0, link, 0, 0u, &h}));
  EXPECT_EQ(63, h);
}

TEST_F(VelksimModel, EveryOperationOnAClosedHandleIsRefused)
{
  const int32_t h = open();
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_Close", {h}));
  uint32_t value = 0;
  EXPECT_EQ(VELK_InvalidHandle, invoke("VELK_DGTZ_Close", {h}));
  EXPECT_EQ(VELK_InvalidHandle, invoke("VELK_DGTZ_Reset", {h}));
  EXPECT_EQ(VELK_InvalidHandle, invoke("VELK_DGTZ_GetChannelDCOffset", {h, 0u, &value}));
  EXPECT_EQ(VELK_InvalidHandle, invoke("VELK_Comm_RegRead", {h, 0u, &value}));
  // The control interface reports a closed handle by throwing, whereas the library operations
  // answer with a code.
  EXPECT_THROW(velksim::boardSetting(h, "postTrigger"), std::invalid_argument);
}

TEST_F(VelksimModel, UnknownOperationOrWrongArgumentCountIsNotImplemented)
{
  EXPECT_EQ(VELK_NotYetImplemented, invoke("VELK_DGTZ_Calibrate", {0}));
  const int32_t h = open();
  // An argument count that does not fit is answered just like an unknown operation, even though
  // the handle is valid.
  EXPECT_EQ(VELK_NotYetImplemented, invoke("VELK_DGTZ_SetPostTrigger", {h}));
}

// Plain settings: each set value comes back from its get operation.
TEST_F(VelksimModel, PlainSettingsRoundTrip)
{
  const int32_t h = open();
  const struct {
    const char* name;
    int64_t value;
    // Picks the C type of the value and of the variable that the get operation writes through.
    bool isSigned;
  } cases[] = {
    {"DualEdgeSampling", 1, false},  {"ChannelEnables", 0xF0, false}, {"GroupEnables", 0x81, false},
    {"SwTriggerMode", 3, true},      {"ExtTriggerMode", 2, true},           {"PostTrigger", 100, false},
    {"ZeroSuppressionMode", 3, true}, {"AcquisitionMode", 1, true},         {"RunSynchronizationMode", 4, true},
    {"MonitorOutput", 4, true},      {"EventPackaging", 1, false},          {"MaxAggregatesBLT", 1023, false},
    {"MaxEventsBLT", 7, false},      {"IOLevel", 1, true},
  };
  // Each value is read back before the next case runs. This matters for ChannelEnables and
  // GroupEnables, which share one mask on this board, so the second case overwrites the first.
  for (const auto& c : cases) {
    const std::string set = std::string("VELK_DGTZ_Set") + c.name;
    const std::string get = std::string("VELK_DGTZ_Get") + c.name;
    int32_t signedValue = -1;
    uint32_t unsignedValue = 0;
    if (c.isSigned) {
      EXPECT_EQ(VELK_Success, invoke(set.c_str(), {h, int32_t(c.value)})) << c.name;
      EXPECT_EQ(VELK_Success, invoke(get.c_str(), {h, &signedValue})) << c.name;
      EXPECT_EQ(c.value, signedValue) << c.name;
    } else {
      EXPECT_EQ(VELK_Success, invoke(set.c_str(), {h, uint32_t(c.value)})) << c.name;
      EXPECT_EQ(VELK_Success, invoke(get.c_str(), {h, &unsignedValue})) << c.name;
      EXPECT_EQ(c.value, unsignedValue) << c.name;
    }
  }
}

// Indexed settings keep one value per channel or group.
TEST_F(VelksimModel, IndexedSettingsKeepOneValuePerIndex)
{
  const int32_t h = open();
  const char* names[] = {"ChannelDCOffset", "GroupDCOffset", "ChannelTriggerThreshold", "GroupTriggerThreshold",
                         "ChannelGroupMask", "DPPPreTrigger"};
  for (const char* name : names) {
    const std::string set = std::string("VELK_DGTZ_Set") + name;
    const std::string get = std::string("VELK_DGTZ_Get") + name;
    // Both indices are written before either is read; if they shared one value, index 3 would
    // answer 0x0F instead of 0x55.
    EXPECT_EQ(VELK_Success, invoke(set.c_str(), {h, 3u, 0x55u})) << name;
    EXPECT_EQ(VELK_Success, invoke(set.c_str(), {h, 2u, 0x0Fu})) << name;
    uint32_t third = 0;
    uint32_t second = 0;
    EXPECT_EQ(VELK_Success, invoke(get.c_str(), {h, 3u, &third})) << name;
    EXPECT_EQ(VELK_Success, invoke(get.c_str(), {h, 2u, &second})) << name;
    EXPECT_EQ(0x55u, third) << name;
    EXPECT_EQ(0x0Fu, second) << name;
  }
  int32_t edge = 0;
  // Channel 63 is the last of the default board's 64, and its neighbour 62 must keep its default
  // of 0.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetChannelTriggerEdge", {h, 63u, 1}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetChannelTriggerEdge", {h, 63u, &edge}));
  EXPECT_EQ(1, edge);
  EXPECT_EQ(0, velksim::boardSetting(h, "channelTriggerEdge", 62));
}

TEST_F(VelksimModel, RecordLengthIsPerChannelWithTheChannelLast)
{
  // On this profile the length belongs to a channel, so setting channel 3 leaves channel 0 at the
  // default of 1024.
  const int32_t h = openProfile("nim4");
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetRecordLength", {h, 4096u, 3}));
  uint32_t length = 0;
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetRecordLength", {h, &length, 3}));
  EXPECT_EQ(4096u, length);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetRecordLength", {h, &length, 0}));
  EXPECT_EQ(1024u, length);
  EXPECT_EQ(VELK_InvalidChannel, invoke("VELK_DGTZ_GetRecordLength", {h, &length, -1}));
}

// Families with one record length for the whole board take a length given
// for any channel as the board's; the channel is still checked.
TEST_F(VelksimModel, RecordLengthOfABoardWideFamilyIsEveryChannels)
{
  for (const char* profile : {"vme64", "desktop8", "vme316"}) {
    const int32_t h = openProfile(profile);
    const uint32_t channels = std::get<uint32_t>(velksim::boardInfo(h, "channels"));
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetRecordLength", {h, 512u, 3})) << profile;
    // The first channel, the one named in the call and the last must agree. 512 stays below the
    // 1024 that an xx316 board is limited to, so the same number works for all three profiles.
    for (uint32_t channel : {0u, 3u, channels - 1}) {
      EXPECT_EQ(512, velksim::boardSetting(h, "recordLength", channel)) << profile << " " << channel;
    }
    // The index equal to the channel count is the first invalid one. The refused 256 must not
    // reach the shared length, which the next line checks.
    EXPECT_EQ(VELK_InvalidChannel, invoke("VELK_DGTZ_SetRecordLength", {h, 256u, channels})) << profile;
    EXPECT_EQ(512, velksim::boardSetting(h, "recordLength", 0)) << profile;
  }
}

TEST_F(VelksimModel, SelfTriggerSetWritesEveryIndexOfItsMask)
{
  const int32_t h = open();
  // Mode 2 goes to the mask's bits 0, 2 and 31. The mask has 32 bits, so this operation cannot
  // reach channel 32 of a 64-channel board, which keeps 0.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetChannelSelfTrigger", {h, 2, 0x80000005u}));
  // Mask 0x82 has bits 1 and 7 set, so those groups take mode 3 and group 0 keeps 0.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetGroupSelfTrigger", {h, 3, 0x82u}));
  const struct {
    const char* key;
    uint32_t index;
    int64_t mode;
  } expected[] = {
    {"channelSelfTrigger", 0, 2}, {"channelSelfTrigger", 1, 0}, {"channelSelfTrigger", 2, 2},
    {"channelSelfTrigger", 31, 2}, {"channelSelfTrigger", 32, 0}, {"groupSelfTrigger", 1, 3},
    {"groupSelfTrigger", 7, 3},   {"groupSelfTrigger", 0, 0},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(e.mode, velksim::boardSetting(h, e.key, e.index)) << e.key << " " << e.index;
  }
  int32_t mode = -1;
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetChannelSelfTrigger", {h, 31u, &mode}));
  EXPECT_EQ(2, mode);
}

TEST_F(VelksimModel, MultiValueSettingsRoundTrip)
{
  const int32_t h = open();
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetChannelZSParams", {h, 4u, 1, -300, 17}));
  int32_t weight = 0, first = 0, second = 0;
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetChannelZSParams", {h, 4u, &weight, &first, &second}));
  EXPECT_EQ(1, weight);
  EXPECT_EQ(-300, first);
  EXPECT_EQ(17, second);

  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetInspectionParams", {h, 0xFFFFFFFFu, 9u, 3, 1u}));
  uint32_t one = 0, two = 0, flag = 0;
  int32_t magnification = 0;
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetInspectionParams", {h, &one, &two, &magnification, &flag}));
  EXPECT_EQ(0xFFFFFFFFu, one);
  EXPECT_EQ(9u, two);
  EXPECT_EQ(3, magnification);
  EXPECT_EQ(1u, flag);

  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetInterruptConfig", {h, 1u, uint8_t(5), 0xCAFEu, uint16_t(12), 0}));
  uint32_t state = 0, statusId = 0;
  // The outputs differ in width, 8 bits for the level and 16 for the event number. The types must
  // match the operation's pointers, since a wider write would run into neighbouring variables.
  uint8_t level = 0;
  uint16_t eventNumber = 0;
  int32_t mode = -1;
  EXPECT_EQ(VELK_Success,
            invoke("VELK_DGTZ_GetInterruptConfig", {h, &state, &level, &statusId, &eventNumber, &mode}));
  EXPECT_EQ(1u, state);
  EXPECT_EQ(5, level);
  EXPECT_EQ(0xCAFEu, statusId);
  EXPECT_EQ(12, eventNumber);
  EXPECT_EQ(0, mode);

  // The model has no operation that reads these two values back, so the control interface is asked
  // for them.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetDPPAggregation", {h, 4u, 8u}));
  EXPECT_EQ(4, velksim::boardSetting(h, "dppAggregationFirst"));
  EXPECT_EQ(8, velksim::boardSetting(h, "dppAggregationSecond"));
}

TEST_F(VelksimModel, ChannelAndGroupIndicesAreCheckedAgainstTheBoard)
{
  // This board has 8 channels and no groups. A channel index or mask bit past the end answers
  // VELK_InvalidChannel, while any group operation answers VELK_InvalidParameter, even for group
  // 0.
  const int32_t desk = openProfile("desktop8");
  uint32_t value = 0;
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetChannelDCOffset", {desk, 7u, 1u}));
  EXPECT_EQ(VELK_InvalidChannel, invoke("VELK_DGTZ_SetChannelDCOffset", {desk, 8u, 1u}));
  EXPECT_EQ(VELK_InvalidChannel, invoke("VELK_DGTZ_GetDPPPreTrigger", {desk, -1, &value}));
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_GetGroupDCOffset", {desk, 0u, &value}));
  EXPECT_EQ(VELK_InvalidChannel, invoke("VELK_DGTZ_SetChannelSelfTrigger", {desk, 1, 0x100u}));
  EXPECT_EQ(VELK_InvalidChannel, invoke("VELK_DGTZ_SetChannelEnables", {desk, 0x1FFu}));
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_SetGroupEnables", {desk, 1u}));

  const int32_t vme = openProfile("vme316");
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetGroupDCOffset", {vme, 3u, 1u}));
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_SetGroupDCOffset", {vme, 4u, 1u}));
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_SetGroupSelfTrigger", {vme, 1, 0x10u}));
  // The group index 0 is valid here; it is mask bit 8 that fails, because a group has 8 channels.
  // The code is therefore the channel one.
  EXPECT_EQ(VELK_InvalidChannel, invoke("VELK_DGTZ_SetChannelGroupMask", {vme, 0u, 0x100u}));
  // The board has 32 channels, yet bit 4 is refused: with groups present the mask counts the 4
  // groups. The code still speaks of a channel, unlike that of the group operations above.
  EXPECT_EQ(VELK_InvalidChannel, invoke("VELK_DGTZ_SetChannelEnables", {vme, 0x10u}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetChannelEnables", {vme, 0xFu}));
}

// On a board with groups the channel-enable mask enables groups: bit g is
// group g, and both enable operations set and answer the same mask.
TEST_F(VelksimModel, ChannelEnablesOfAGroupBoardAreItsGroupEnables)
{
  const int32_t vme = openProfile("vme64");
  uint32_t channels = 0;
  uint32_t groups = 0;
  // 0x5 stands for groups 0 and 2, not for channels 0 and 2. Writing through one operation and
  // reading through the other, in both directions, shows that there is a single mask behind them.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetChannelEnables", {vme, 0x5u}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetGroupEnables", {vme, &groups}));
  EXPECT_EQ(0x5u, groups);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetGroupEnables", {vme, 0x82u}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetChannelEnables", {vme, &channels}));
  EXPECT_EQ(0x82u, channels);
  EXPECT_EQ(0x82u, velksim::boardSetting(vme, "channelEnables"));
  // Bit 8 would be a ninth group; the refused mask leaves the 0x82 in place under both names.
  EXPECT_EQ(VELK_InvalidChannel, invoke("VELK_DGTZ_SetChannelEnables", {vme, 0x100u}));
  EXPECT_EQ(0x82u, velksim::boardSetting(vme, "groupEnables"));
}

// An xx316 board records at most its ring of 1024 cells: a longer record
// length is kept as 1024, and that is what the board answers.
TEST_F(VelksimModel, XX316RecordLengthIsKeptToTheRing)
{
  const int32_t vme = openProfile("vme316");
  uint32_t length = 0;
  // The call succeeds although the length is cut, so a client learns the real length only by
  // reading it back. Length 0 is not raised to a valid one but refused.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetRecordLength", {vme, 2048u, 0u}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetRecordLength", {vme, &length, 5u}));
  EXPECT_EQ(1024u, length);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetRecordLength", {vme, 520u, 0u}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetRecordLength", {vme, &length, 0u}));
  EXPECT_EQ(520u, length);
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_SetRecordLength", {vme, 0u, 0u}));
  const int32_t desk = openProfile("desktop8");
  // A board of another family keeps the same 2048 uncut, so the limit is a matter of the family
  // and not of the operation.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetRecordLength", {desk, 2048u, 0u}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetRecordLength", {desk, &length, 0u}));
  EXPECT_EQ(2048u, length);
}

TEST_F(VelksimModel, OutOfRangeValuesAreRefusedAndLeaveTheBoardUnchanged)
{
  const int32_t h = open();
  // Most values are the first one past the accepted range: 101 where 100 is allowed, mode 4 where
  // 3 is, and 0 events where at least 1 is needed.
  const struct {
    const char* operation;
    int64_t value;
    bool isSigned;
    int32_t code;
  } cases[] = {
    {"VELK_DGTZ_SetPostTrigger", 101, false, VELK_InvalidParameter},
    {"VELK_DGTZ_SetSwTriggerMode", 4, true, VELK_InvalidParameter},
    {"VELK_DGTZ_SetExtTriggerMode", -1, true, VELK_InvalidParameter},
    {"VELK_DGTZ_SetDualEdgeSampling", 2, false, VELK_InvalidParameter},
    {"VELK_DGTZ_SetMaxEventsBLT", 0, false, VELK_InvalidParameter},
    {"VELK_DGTZ_SetIOLevel", 2, true, VELK_InvalidParameter},
  };
  for (const auto& c : cases) {
    const int32_t code = c.isSigned ? invoke(c.operation, {h, int32_t(c.value)})
                                    : invoke(c.operation, {h, uint32_t(c.value)});
    EXPECT_EQ(c.code, code) << c.operation << " " << c.value;
  }
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_SetChannelDCOffset", {h, 0u, 0x10000u}));
  // The default board has 12 bits, so 4095 is its highest threshold and 4096 the first one
  // refused.
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_SetChannelTriggerThreshold", {h, 0u, 4096u}));
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_SetRecordLength", {h, 0u, 0}));
  EXPECT_EQ(VELK_InterruptLevelNotAllowed,
            invoke("VELK_DGTZ_SetInterruptConfig", {h, 1u, uint8_t(8), 0u, uint16_t(1), 1}));
  EXPECT_EQ(VELK_BadEventNumber,
            invoke("VELK_DGTZ_SetInterruptConfig", {h, 1u, uint8_t(1), 0u, uint16_t(1024), 1}));
  // Only the first of the three values, 2, is out of range. The 5 and 6 that come with it must not
  // be stored either, which the next line shows by zsFirst still being 0.
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_SetChannelZSParams", {h, 0u, 2, 5, 6}));
  EXPECT_EQ(0, velksim::boardSetting(h, "zsFirst", 0));
  EXPECT_EQ(1, velksim::boardSetting(h, "swTriggerMode"));
  EXPECT_EQ(0x8000, velksim::boardSetting(h, "channelDCOffset"));
  EXPECT_EQ(0, velksim::boardSetting(h, "interruptLevel"));
}

TEST_F(VelksimModel, ThresholdsFollowTheBoardResolution)
{
  const int32_t desk = openProfile("desktop8");
  // The default threshold is the top of the board's range: 14 bits give 2^14 - 1 = 16383, where a
  // 12-bit board stops at 4095.
  EXPECT_EQ(16383, velksim::boardSetting(desk, "channelTriggerThreshold", 0));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetChannelTriggerThreshold", {desk, 0u, 16383u}));
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_SetChannelTriggerThreshold", {desk, 0u, 16384u}));
}

TEST_F(VelksimModel, ResetOperationRestoresDefaultsAndClearsRegistersAndData)
{
  const int32_t h = open();
  // Everything is moved off its default first, so that the reset has something to restore.
  invoke("VELK_DGTZ_SetChannelDCOffset", {h, 1u, 5u});
  invoke("VELK_DGTZ_SetSwTriggerMode", {h, 0});
  invoke("VELK_DGTZ_WriteRegister", {h, 0x8000u, 3u});
  velksim::injectData(h, {1, 2, 3, 4});
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_Reset", {h}));
  EXPECT_EQ(0x8000, velksim::boardSetting(h, "channelDCOffset", 1));
  EXPECT_EQ(1, velksim::boardSetting(h, "swTriggerMode"));
  EXPECT_EQ(0u, velksim::boardRegister(h, 0x8000));
  char* buffer = nullptr;
  uint32_t size = 0;
  // The starting 99 makes sure that the 0 below was written by the transfer and not left over.
  uint32_t bytes = 99;
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_AllocateReadBuffer", {h, &buffer, &size}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_TransferData", {h, 0, buffer, &bytes}));
  EXPECT_EQ(0u, bytes);
}

TEST_F(VelksimModel, GetInfoReportsTheProfile)
{
  const int32_t h = openProfile("vme316");
  VELK_DGTZ_BoardInfo_t info;
  // With every byte preset to 0xA5, the zero checks on the unused fields show that the call fills
  // the whole structure and not only the fields it has values for.
  std::memset(&info, 0xA5, sizeof info);
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_GetInfo", {h, &info}));
  EXPECT_STREQ("VKV-3216", info.ModelName);
  EXPECT_EQ(32u, info.Channels);
  EXPECT_EQ(1u, info.FormFactor);
  EXPECT_EQ(6u, info.FamilyCode);
  EXPECT_STREQ("4.08 - build 0815", info.ROCFirmwareRelease);
  EXPECT_STREQ("1.2 - build 0722", info.AMCFirmwareRelease);
  EXPECT_EQ(3200u, info.SerialNumber);
  EXPECT_EQ(1u, info.BoardRevision);
  EXPECT_EQ(12u, info.ResolutionBits);
  EXPECT_EQ(0u, info.Unused12);
  EXPECT_EQ(0u, info.Unused92[7]);
  // All groups are enabled by default: four groups give 0xF.
  EXPECT_EQ(0xF, velksim::boardSetting(h, "groupEnables"));
}

TEST_F(VelksimModel, ProfilesDescribeTheRequiredBoards)
{
  const struct {
    const char* profile;
    uint32_t channels, formFactor, family, bits, groups;
  } cases[] = {
    {"desktop8", 8, 2, 0, 14, 0},
    {"vme316", 32, 1, 6, 12, 4},
    {"vme64", 64, 0, 4, 12, 8},
    {"nim4", 4, 3, 8, 16, 0},
  };
  for (const auto& c : cases) {
    const int32_t h = openProfile(c.profile);
    EXPECT_EQ(c.channels, std::get<uint32_t>(velksim::boardInfo(h, "channels"))) << c.profile;
    EXPECT_EQ(c.formFactor, std::get<uint32_t>(velksim::boardInfo(h, "formFactor"))) << c.profile;
    EXPECT_EQ(c.family, std::get<uint32_t>(velksim::boardInfo(h, "familyCode"))) << c.profile;
    EXPECT_EQ(c.bits, std::get<uint32_t>(velksim::boardInfo(h, "resolutionBits"))) << c.profile;
    uint32_t value = 0;
    // A board with groups is asked for its last one, group 3 on vme316; a board without is asked
    // for group 0 and must refuse.
    EXPECT_EQ(c.groups ? VELK_Success : VELK_InvalidParameter,
              invoke("VELK_DGTZ_GetGroupDCOffset", {h, c.groups ? c.groups - 1 : 0u, &value}))
      << c.profile;
    // Closing here keeps the count of open boards at 0, so openProfile uses link 0 for every case.
    invoke("VELK_DGTZ_Close", {h});
  }
  EXPECT_EQ("nim4", velksim::currentProfile());
  EXPECT_THROW(velksim::selectProfile("v1742"), std::invalid_argument);
}

TEST_F(VelksimModel, OverridesReachEveryReportedValue)
{
  const int32_t h = open();
  velksim::setBoardInfo(h, "familyCode", 10u);
  // Eleven characters are the longest model name accepted; the next test shows twelve being
  // refused.
  velksim::setBoardInfo(h, "modelName", std::string("ELEVENCHARS"));
  // The control interface skips the range checks of the library: mode 5 is refused by the set
  // operation but can be planted here, so that clients can be shown values no valid call produces.
  velksim::setBoardSetting(h, "swTriggerMode", 0, 5);
  // -1 is kept as its 32-bit pattern, so this unsigned key answers 0xFFFFFFFF both to the library
  // and to boardSetting.
  velksim::setBoardSetting(h, "channelEnables", 0, -1);
  velksim::setBoardSetting(h, "channelGroupMask", 7, 0xFFFFFFFF);
  velksim::setBoardRegister(h, 0x10, 0x80000000u);

  VELK_DGTZ_BoardInfo_t info;
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_GetInfo", {h, &info}));
  EXPECT_EQ(10u, info.FamilyCode);
  EXPECT_STREQ("ELEVENCHARS", info.ModelName);
  int32_t mode = 0;
  uint32_t mask = 0;
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetSwTriggerMode", {h, &mode}));
  EXPECT_EQ(5, mode);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetChannelEnables", {h, &mask}));
  EXPECT_EQ(0xFFFFFFFFu, mask);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetChannelGroupMask", {h, 7u, &mask}));
  EXPECT_EQ(0xFFFFFFFFu, mask);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReadRegister", {h, 0x10u, &mask}));
  EXPECT_EQ(0x80000000u, mask);
  EXPECT_EQ(0xFFFFFFFFll, velksim::boardSetting(h, "channelEnables"));
}

TEST_F(VelksimModel, OverridesRefuseWhatTheBoardCannotHold)
{
  const int32_t h = open();
  EXPECT_THROW(velksim::setBoardInfo(h, "modelName", std::string("TWELVE-CHARS")), std::invalid_argument);
  EXPECT_THROW(velksim::setBoardInfo(h, "modelName", 3u), std::invalid_argument);
  EXPECT_THROW(velksim::setBoardInfo(h, "colour", 3u), std::invalid_argument);
  EXPECT_THROW(velksim::setBoardSetting(h, "channelDCOffset", 64, 1), std::invalid_argument);
  // This value needs 33 bits. Overrides may go past an operation's range but not past the 32 bits
  // a setting has.
  EXPECT_THROW(velksim::setBoardSetting(h, "postTrigger", 0, 0x100000000ll), std::invalid_argument);
  EXPECT_THROW(velksim::setBoardSetting(h, "noSuchKey", 0, 1), std::invalid_argument);
  // A signed key also takes a raw bit pattern: 0x80000000 is accepted and reads back as the lowest
  // 32-bit integer.
  velksim::setBoardSetting(h, "zsFirst", 0, 0x80000000ll);
  EXPECT_EQ(-2147483648ll, velksim::boardSetting(h, "zsFirst", 0));
}

TEST_F(VelksimModel, SettingKeysAreUniqueAndEachHasAStoredValue)
{
  const int32_t h = open();
  std::set<std::string> seen;
  for (const velksim::SettingKey& key : velksim::settingKeys()) {
    // insert answers false in second when the name is already there, so a repeated key is reported
    // by name.
    EXPECT_TRUE(seen.insert(key.name).second) << key.name;
    // A key that is listed without a value behind it would throw here, which keeps the list and
    // the stored settings in step.
    EXPECT_NO_THROW(velksim::boardSetting(h, key.name)) << key.name;
  }
}

TEST_F(VelksimModel, RegistersAreAWordFileSharedWithTheCommLibrary)
{
  const int32_t h = open();
  uint32_t value = 1;
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReadRegister", {h, 0x8000u, &value}));
  EXPECT_EQ(0u, value);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_WriteRegister", {h, 0x8000u, 0xDEADBEEFu}));
  EXPECT_EQ(VELK_Success, invoke("VELK_Comm_RegRead", {h, 0x8000u, &value}));
  EXPECT_EQ(0xDEADBEEFu, value);
  // This address takes part in the flash protocol on xx316 boards only; on the default vme64 board
  // it is an ordinary word that keeps what is written.
  EXPECT_EQ(VELK_Success, invoke("VELK_Comm_RegWrite", {h, 0x10D0u, 0xD2u}));
  EXPECT_EQ(0xD2u, velksim::boardRegister(h, 0x10D0));
  // Addresses must be multiples of 4 and lie below 0x10000, so 0x8002 fails on the first rule and
  // 0x10000 on the second.
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_WriteRegister", {h, 0x8002u, 1u}));
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_Comm_RegRead", {h, 0x10000u, &value}));
}

TEST_F(VelksimModel, RegisterListReadReportsEachReadAndTheFirstFailure)
{
  const int32_t h = open();
  velksim::setBoardRegister(h, 0x1088, 4);
  // 0x1089 is not a multiple of 4. The list is still read to its end: the bad entry gets value 0
  // and its own code, and the fourth read succeeds. The call as a whole returns the failure.
  const uint32_t addresses[] = {0x10D0, 0x1088, 0x1089, 0x1088};
  uint32_t values[4] = {9, 9, 9, 9};
  int32_t status[4] = {9, 9, 9, 9};
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_Comm_RegReadList", {h, addresses, 4, values, status}));
  EXPECT_EQ((std::vector<uint32_t>{0, 4, 0, 4}), std::vector<uint32_t>(values, values + 4));
  EXPECT_EQ((std::vector<int32_t>{0, 0, VELK_InvalidParameter, 0}), std::vector<int32_t>(status, status + 4));
  EXPECT_EQ(VELK_Success, invoke("VELK_Comm_RegReadList", {h, addresses, 2, values, status}));
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_Comm_RegReadList", {h, addresses, -1, values, status}));
}

TEST_F(VelksimModel, IRQWaitTakesOneRaisedInterruptOrTimesOut)
{
  const int32_t h = open();
  EXPECT_EQ(VELK_Timeout, invoke("VELK_DGTZ_IRQWait", {h, 1u}));
  // Raises are counted and not merged: two raises satisfy two waits, and the third times out.
  velksim::raiseInterrupt(h, 2);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_IRQWait", {h, 0u}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_IRQWait", {h, 0u}));
  EXPECT_EQ(VELK_Timeout, invoke("VELK_DGTZ_IRQWait", {h, 0u}));
}

TEST_F(VelksimModel, IRQWaitInAnotherThreadWakesOnRaiseAndOnClose)
{
  const int32_t h = open();
  auto raised = std::async(std::launch::async, [h] { return invoke("VELK_DGTZ_IRQWait", {h, 60000u}); });
  // A call is logged when it is made, not when it returns, so a second entry after the open means
  // that the other thread has entered its wait.
  while (velksim::calls().size() < 2) {
    std::this_thread::yield();
  }
  uint32_t value = 0;
  // This call must go through while the wait is pending. If a wait blocked the other operations,
  // it could run only after the 60 seconds were over.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_GetPostTrigger", {h, &value}));
  velksim::raiseInterrupt(h);
  EXPECT_EQ(VELK_Success, raised.get());

  auto closed = std::async(std::launch::async, [h] { return invoke("VELK_DGTZ_IRQWait", {h, 60000u}); });
  // The log then holds the open, the first wait, the get and the second wait; raiseInterrupt
  // belongs to the control interface and adds no entry.
  while (velksim::calls().size() < 4) {
    std::this_thread::yield();
  }
  // Closing the board wakes the waiting thread, which gets VELK_InvalidHandle instead of sitting
  // out its timeout.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_Close", {h}));
  EXPECT_EQ(VELK_InvalidHandle, closed.get());
}

TEST_F(VelksimModel, VmeInterruptsUseTheConfiguredLevelOnTheBoardsBus)
{
  int32_t h = -1;
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_Open", {1, 2, 3, 0x10000000u, &h}));
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetInterruptConfig", {h, 1u, uint8_t(3), 0x77u, uint16_t(1), 1}));
  velksim::raiseInterrupt(h);
  int32_t vmeHandle = -1;
  uint8_t levels = 0;
  uint32_t vector = 0;
  // Level 3 is bit 3 of the mask. 0xF7 has all bits but that one, so it misses the pending
  // interrupt; the next call has the right bit but a different node.
  EXPECT_EQ(VELK_Timeout, invoke("VELK_DGTZ_VMEIRQWait", {1, 2, 3, uint8_t(0xF7), 0u, &vmeHandle}));
  EXPECT_EQ(VELK_Timeout, invoke("VELK_DGTZ_VMEIRQWait", {1, 2, 4, uint8_t(0x08), 0u, &vmeHandle}));
  EXPECT_EQ(VELK_InvalidLinkType, invoke("VELK_DGTZ_VMEIRQWait", {9, 2, 3, uint8_t(0x08), 0u, &vmeHandle}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_VMEIRQWait", {1, 2, 3, uint8_t(0x08), 0u, &vmeHandle}));
  EXPECT_EQ(h, vmeHandle);
  // The successful wait took the one interrupt the VME wait had, so an immediate second wait times
  // out.
  EXPECT_EQ(VELK_Timeout, invoke("VELK_DGTZ_VMEIRQWait", {1, 2, 3, uint8_t(0x08), 0u, &vmeHandle}));

  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_CheckVmeIPL", {h, &levels}));
  // The VME wait does not acknowledge, so the level is still pending here. Only the acknowledge at
  // level 3 clears it and returns the configured status id 0x77.
  EXPECT_EQ(0x08, levels);
  EXPECT_EQ(VELK_InterruptLevelNotAllowed, invoke("VELK_DGTZ_VMEIack", {h, uint8_t(8), &vector}));
  EXPECT_EQ(VELK_CommunicationError, invoke("VELK_DGTZ_VMEIack", {h, uint8_t(2), &vector}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_VMEIack", {h, uint8_t(3), &vector}));
  EXPECT_EQ(0x77u, vector);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_CheckVmeIPL", {h, &levels}));
  EXPECT_EQ(0, levels);
  // The board's own wait counts separately and still finds the raise that the VME wait and the
  // acknowledge have already used.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_IRQWait", {h, 0u}));
}

// An event of the simulator's format: header, then per set mask bit one
// slot of count and packed samples (the board has no groups).
std::vector<unsigned char> simEvent(uint32_t mask, const std::vector<std::vector<uint16_t>>& slots)
{
  // The header words are size, board id, pattern, channel mask, event counter and time tag. The
  // size is unknown until the slots have been added, so it starts at 0 and is filled in
  // afterwards.
  std::vector<uint32_t> words = {0, 9, 0x1234, mask, 77, 123456};
  for (const std::vector<uint16_t>& samples : slots) {
    words.push_back(static_cast<uint32_t>(samples.size()));
    for (size_t i = 0; i < samples.size(); i += 2) {
      // Two samples share a word, the earlier in the low half: 1, 2, 3 become 0x00020001 and
      // 0x00000003. An odd count leaves the last high half 0, and the slot's count tells it from a
      // sample.
      words.push_back(samples[i] | (i + 1 < samples.size() ? uint32_t(samples[i + 1]) << 16 : 0));
    }
  }
  words[0] = static_cast<uint32_t>(words.size());
  std::vector<unsigned char> bytes;
  for (uint32_t word : words) {
    // Words are written lowest byte first, so 0x1234 becomes 0x34, 0x12, 0, 0.
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<unsigned char>(word >> shift));
    }
  }
  return bytes;
}

// Adds an open 8-channel board without groups and one read buffer to the model fixture. Tests that
// do not release the buffer leave it to the reset in the inherited TearDown.
class VelksimReadout : public VelksimModel
{
protected:
  void SetUp() override
  {
    // The base setup has to run first: its reset would otherwise close the board and drop the
    // buffer obtained below.
    VelksimModel::SetUp();
    board = openProfile("desktop8");
    ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_AllocateReadBuffer", {board, &buffer, &size}));
  }

  // Queues the bytes as one block and moves them into the fixture's buffer with one transfer,
  // overwriting what an earlier call put there. Pointers found in the buffer before then refer to
  // the new data.
  uint32_t transfer(const std::vector<unsigned char>& bytes)
  {
    velksim::injectData(board, bytes);
    uint32_t count = 0;
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_TransferData", {board, 3, buffer, &count}));
    return count;
  }

  int32_t board = -1;
  char* buffer = nullptr;
  uint32_t size = 0;
};

TEST_F(VelksimReadout, TransferCountLocateUnpackAndRelease)
{
  // Mask 0x5 needs two slots, for channels 0 and 2. The event has 6 header words, 3 for the first
  // slot and 1 for the empty one: 10 words or 40 bytes, which is where the second event starts.
  std::vector<unsigned char> bytes = simEvent(0x5, {{1, 2, 3}, {}});
  const std::vector<unsigned char> second = simEvent(0x2, {{0xFFFF}});
  bytes.insert(bytes.end(), second.begin(), second.end());
  const uint32_t count = transfer(bytes);
  EXPECT_EQ(bytes.size(), count);
  EXPECT_EQ(1u << 20, size);

  uint32_t events = 0;
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_CountEvents", {board, buffer, count, &events}));
  EXPECT_EQ(2u, events);
  VELK_DGTZ_EventInfo_t info;
  char* start = nullptr;
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_LocateEvent", {board, buffer, count, 0, &info, &start}));
  EXPECT_EQ(buffer, start);
  EXPECT_EQ(4u * 10, info.EventSize);
  EXPECT_EQ((std::vector<uint32_t>{9, 0x1234, 5, 77, 123456}),
            (std::vector<uint32_t>{info.BoardId, info.Pattern, info.ChannelMask, info.EventCounter,
                                   info.TriggerTimeTag}));

  VELK_DGTZ_UINT16_EVENT_t* event = nullptr;
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_UnpackEvent", {board, start, &event}));
  EXPECT_EQ(3u, event->ChSize[0]);
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 3}), std::vector<uint16_t>(event->DataChannel[0], event->DataChannel[0] + 3));
  EXPECT_EQ(0u, event->ChSize[1]);
  // Channel 2 is in the mask but has no samples, while channel 1 is not in the mask. Both have
  // size 0, and the channel in the mask still gets a data pointer.
  EXPECT_EQ(0u, event->ChSize[2]);
  EXPECT_NE(nullptr, event->DataChannel[2]);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseEvent", {board, &event}));
  EXPECT_EQ(nullptr, event);

  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_LocateEvent", {board, buffer, count, 1, &info, &start}));
  EXPECT_EQ(buffer + 40, start);
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_UnpackEvent", {board, start, &event}));
  EXPECT_EQ(0xFFFF, event->DataChannel[1][0]);
  EXPECT_EQ(VELK_EventNotFound, invoke("VELK_DGTZ_LocateEvent", {board, buffer, count, 2, &info, &start}));
  EXPECT_EQ(VELK_EventNotFound, invoke("VELK_DGTZ_LocateEvent", {board, buffer, count, -1, &info, &start}));

  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseReadBuffer", {&buffer}));
  EXPECT_EQ(nullptr, buffer);
  // The first release set the pointer to null, and releasing null again is accepted as success.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseReadBuffer", {&buffer}));
  // The second event can still be released after the read buffer is gone, so a decoded event is
  // held apart from the buffer it came from.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseEvent", {board, &event}));
}

TEST_F(VelksimReadout, GroupedBoardsCarryAGroupOfSlotsPerMaskBit)
{
  const int32_t grouped = openProfile("vme64");
  // Bit 1 of the mask stands for group 1, which brings eight slots at once, for channels 8 to 15.
  // The checks sit on both sides of each boundary.
  std::vector<std::vector<uint16_t>> slots(8, std::vector<uint16_t>{7});
  velksim::injectData(grouped, simEvent(0x2, slots));
  uint32_t count = 0;
  // The buffer was allocated for the fixture's other board, so a read buffer is not tied to the
  // board it was allocated with.
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_TransferData", {grouped, 0, buffer, &count}));
  VELK_DGTZ_UINT16_EVENT_t* event = nullptr;
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_UnpackEvent", {grouped, buffer, &event}));
  EXPECT_EQ(0u, event->ChSize[7]);
  EXPECT_EQ(1u, event->ChSize[8]);
  EXPECT_EQ(1u, event->ChSize[15]);
  EXPECT_EQ(0u, event->ChSize[16]);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseEvent", {grouped, &event}));

  // Mask bit 8 would be a ninth group. Injection and transfer pass the bytes on regardless; the
  // event is judged only when it is unpacked.
  velksim::injectData(grouped, simEvent(0x100, slots));
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_TransferData", {grouped, 0, buffer, &count}));
  EXPECT_EQ(VELK_InvalidEvent, invoke("VELK_DGTZ_UnpackEvent", {grouped, buffer, &event}));
}

TEST_F(VelksimReadout, MalformedEventsAndForeignBuffersAreRefused)
{
  std::vector<unsigned char> bytes = simEvent(0x1, {{1, 2}});
  const uint32_t count = transfer(bytes);
  uint32_t events = 0;
  char foreign[64] = {};
  EXPECT_EQ(VELK_InvalidBuffer, invoke("VELK_DGTZ_CountEvents", {board, foreign, 24u, &events}));
  EXPECT_EQ(VELK_InvalidBuffer, invoke("VELK_DGTZ_CountEvents", {board, buffer, size + 1, &events}));
  // The event is 32 bytes long. Four fewer cut off its last word and four more leave a rest that
  // is no whole event, so the count fails instead of answering 1.
  EXPECT_EQ(VELK_InvalidEvent, invoke("VELK_DGTZ_CountEvents", {board, buffer, count - 4, &events}));
  EXPECT_EQ(VELK_InvalidEvent, invoke("VELK_DGTZ_CountEvents", {board, buffer, count + 4, &events}));
  VELK_DGTZ_UINT16_EVENT_t* event = nullptr;
  EXPECT_EQ(VELK_InvalidBuffer, invoke("VELK_DGTZ_UnpackEvent", {board, foreign, &event}));
  uint32_t transferred = 0;
  EXPECT_EQ(VELK_InvalidBuffer, invoke("VELK_DGTZ_TransferData", {board, 0, foreign, &transferred}));
  EXPECT_EQ(VELK_InvalidParameter, invoke("VELK_DGTZ_TransferData", {board, 6, buffer, &transferred}));
  char* stranger = foreign;
  EXPECT_EQ(VELK_InvalidBuffer, invoke("VELK_DGTZ_ReleaseReadBuffer", {&stranger}));

  const struct {
    const char* what;
    // Index of the 32-bit word to overwrite: 0 is the size, 3 the mask and 6 the first slot's
    // sample count, straight after the six header words. A count of 5 would need three sample
    // words where the event has one.
    size_t word;
    uint32_t value;
  } corruptions[] = {
    {"size below the header", 0, 5},
    {"sample count past the event", 6, 5},
    {"mask bit without its slot", 3, 0x3},
  };
  for (const auto& c : corruptions) {
    std::vector<unsigned char> bad = bytes;
    for (int b = 0; b < 4; ++b) {
      bad[4 * c.word + b] = static_cast<unsigned char>(c.value >> (8 * b));
    }
    transfer(bad);
    EXPECT_EQ(VELK_InvalidEvent, invoke("VELK_DGTZ_UnpackEvent", {board, buffer, &event})) << c.what;
  }
  // None of the refused unpacks handed out an event through the pointer.
  EXPECT_EQ(nullptr, event);
  VELK_DGTZ_UINT16_EVENT_t stray{};
  VELK_DGTZ_UINT16_EVENT_t* strayPointer = &stray;
  // An event that UnpackEvent did not hand out is refused, even though it is a valid structure in
  // memory.
  EXPECT_EQ(VELK_InvalidEvent, invoke("VELK_DGTZ_ReleaseEvent", {board, &strayPointer}));
}

// At most 1024 decoded events are out at a time, whichever threads unpacked
// them; releasing one makes room for one more.
TEST_F(VelksimReadout, UnreleasedEventsRunOutAtTheLimitAcrossThreads)
{
  transfer(simEvent(0x1, {{1, 2}}));
  const auto unpackMany = [this](int count, std::vector<VELK_DGTZ_UINT16_EVENT_t*>& kept) {
    for (int i = 0; i < count; ++i) {
      VELK_DGTZ_UINT16_EVENT_t* event = nullptr;
      if (invoke("VELK_DGTZ_UnpackEvent", {board, buffer, &event}) == VELK_Success) {
        kept.push_back(event);
      }
    }
  };
  // All four lists exist before the first thread starts, so the references stay valid, and each
  // thread writes only to its own list, which needs no lock.
  std::vector<std::vector<VELK_DGTZ_UINT16_EVENT_t*>> kept(4);
  std::vector<std::thread> threads;
  for (auto& mine : kept) {
    threads.emplace_back([&unpackMany, &mine] { unpackMany(300, mine); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  size_t out = 0;
  for (const auto& mine : kept) {
    out += mine.size();
  }
  // The threads try 4 * 300 = 1200 unpacks, so 176 of them must fail, whichever threads they fall
  // to.
  EXPECT_EQ(1024u, out);
  EXPECT_EQ(1024u, velksim::readoutCounts().events);
  VELK_DGTZ_UINT16_EVENT_t* event = nullptr;
  EXPECT_EQ(VELK_OutOfMemory, invoke("VELK_DGTZ_UnpackEvent", {board, buffer, &event}));
  // The first list cannot be empty: the other three threads keep at most 900 of the 1024 events,
  // which leaves at least 124 for it.
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseEvent", {board, &kept[0].front()}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_UnpackEvent", {board, buffer, &event}));
  EXPECT_EQ(1024u, velksim::readoutCounts().events);
  // events counts what is out now, eventsHandedOut every success so far: 1024, then one more after
  // the release. The refused unpack is not counted.
  EXPECT_EQ(1025u, velksim::readoutCounts().eventsHandedOut);
}

TEST_F(VelksimReadout, UnreleasedBuffersRunOutAndInjectionsMustFitABuffer)
{
  char* more = nullptr;
  // Starts at 1 for the buffer that the fixture's setup already holds.
  int allocated = 1;
  while (invoke("VELK_DGTZ_AllocateReadBuffer", {board, &more, &size}) == VELK_Success) {
    ++allocated;
  }
  EXPECT_EQ(64, allocated);
  EXPECT_EQ(VELK_OutOfMemory, invoke("VELK_DGTZ_AllocateReadBuffer", {board, &more, &size}));
  // A buffer has 1 << 20 bytes. One byte more is refused at injection, and exactly that many pass
  // in a single transfer.
  EXPECT_THROW(velksim::injectData(board, std::vector<unsigned char>((1u << 20) + 1)), std::invalid_argument);
  EXPECT_EQ((1u << 20), transfer(std::vector<unsigned char>(1u << 20, 0xAB)));
}

// An acquiring board raises its own interrupt once enough events are ready,
// and again only after a readout; each raise reaches the board wait, the VME
// wait and the acknowledge cycle.
TEST_F(VelksimReadout, BoardInterruptsWhenEnoughEventsAreReadyAgainAfterEachReadout)
{
  const std::vector<unsigned char> event = simEvent(0x1, {{1}});
  auto configure = [&](uint32_t state, uint16_t eventNumber) {
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_SetInterruptConfig", {board, state, uint8_t(2), 0u, eventNumber, 1}));
  };
  // Each transfer takes one injected block, here one event, so calls of this lambda can be counted
  // as events leaving the queue.
  auto readOut = [&] {
    uint32_t count = 0;
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_TransferData", {board, 0, buffer, &count}));
  };
  struct Step {
    const char* what;
    std::function<void()> action;
    // A running total, not the raises of this step: the test never waits or acknowledges, so the
    // three pending counts only grow.
    uint32_t raised;
  };
  // The steps depend on each other through the events left waiting. From the third step on the
  // queue holds 2, 2, 3, 4, 3, 2, 3, 0, 1 and 1, so a step that is added, dropped or moved changes
  // the totals expected after it.
  const Step steps[] = {
    {"not acquiring: nothing is raised", [&] { configure(1, 1); velksim::injectData(board, event); }, 0},
    {"acquiring and disabled", [&] {
       configure(0, 1);
       EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_StartAcquisition", {board}));
       // Takes the event left over from the first step, so the following steps count from an empty
       // queue.
       readOut();
     }, 0},
    {"disabled: ready events raise nothing", [&] { velksim::injectData(board, event); velksim::injectData(board, event); }, 0},
    {"enabling with 2 of 3 events ready raises nothing", [&] { configure(1, 3); }, 0},
    {"the third event raises", [&] { velksim::injectData(board, event); }, 1},
    {"more events while raised raise nothing", [&] { velksim::injectData(board, event); }, 1},
    {"a readout leaving 3 ready raises again", readOut, 2},
    {"a readout leaving 2 ready re-arms only", readOut, 2},
    {"the next third event raises", [&] { velksim::injectData(board, event); }, 3},
    {"event number 0 counts as 1", [&] { readOut(); readOut(); readOut(); configure(1, 0); }, 3},
    {"one event is then enough", [&] { velksim::injectData(board, event); }, 4},
    {"disabling stops it", [&] { readOut(); configure(0, 1); velksim::injectData(board, event); }, 4},
  };
  for (const Step& step : steps) {
    step.action();
    const velksim::PendingCounts pending = velksim::pendingInterrupts(board);
    EXPECT_EQ(step.raised, pending.irqWait) << step.what;
    EXPECT_EQ(step.raised, pending.vmeIrqWait) << step.what;
    EXPECT_EQ(step.raised, pending.vmeIack) << step.what;
  }
}

// A wait that stopped looking at the free-running trigger, because the
// board's interrupt was raised and held, looks again once a readout re-arms
// it, and returns when the trigger has produced enough events.
TEST_F(VelksimReadout, AWaitOnAFreeRunningBoardWakesAfterTheReadoutThatReArmsIt)
{
  velksim::Signal signal = velksim::boardSignal(board);
  signal.rate = 5;
  velksim::setBoardSignal(board, signal);
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetInterruptConfig", {board, 1u, uint8_t(0), 0u, uint16_t(1), 1}));
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_StartAcquisition", {board}));
  // The first event, due within about 200 ms, meets the event number of 1 and ends this wait. It
  // is not read out, so the board's interrupt stays raised.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_IRQWait", {board, 10000u}));
  auto next = std::async(std::launch::async, [this] { return invoke("VELK_DGTZ_IRQWait", {board, 60000u}); });
  auto waitsLogged = [] {
    std::vector<velksim::LoggedCall> log = velksim::calls();
    return std::count_if(log.begin(), log.end(),
                         [](const velksim::LoggedCall& call) { return call.operation == "VELK_DGTZ_IRQWait"; });
  };
  while (waitsLogged() < 2) {
    std::this_thread::yield();
  }
  // The log shows only that the second wait was called. The pause gives it time to settle into
  // waiting, so that the readout has to wake it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint32_t count = 0;
  // Takes the one event of the 5 Hz trigger; its next comes 200 ms later.
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_TransferData", {board, 0, buffer, &count}));
  // 20 seconds is well below the wait's own 60, so a wait that nobody wakes fails here and is not
  // mistaken for one that returned in time.
  ASSERT_EQ(std::future_status::ready, next.wait_for(std::chrono::seconds(20)));
  EXPECT_EQ(VELK_Success, next.get());
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_StopAcquisition", {board}));
}

// The bytes of a board's first `events` events, read as an application
// does: a read buffer for each transfer, given back after it.
std::vector<unsigned char> firstEvents(int32_t board, size_t events)
{
  std::vector<unsigned char> bytes;
  size_t taken = 0;
  // count starts at 1 only to enter the loop. The loop ends when a transfer brings no bytes or
  // enough events are taken; events beyond that number in the last buffer are dropped.
  for (uint32_t count = 1; count != 0 && taken < events;) {
    char* buffer = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_AllocateReadBuffer", {board, &buffer, &size}));
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_TransferData", {board, 0, buffer, &count}));
    // Both formats keep the event's word count in the low 28 bits of its first word.
    for (uint32_t at = 0; at < count && taken < events; ++taken) {
      uint32_t words = 0;
      // Copied rather than read through a cast pointer, because the event is at a plain byte
      // offset in a char buffer.
      std::memcpy(&words, buffer + at, 4);
      // The top four bits are masked off before the word count is used: a count of 10 gives 40
      // bytes, which is also the distance to the next event.
      const uint32_t eventBytes = 4 * (words & 0x0FFFFFFF);
      bytes.insert(bytes.end(), buffer + at, buffer + at + eventBytes);
      at += eventBytes;
    }
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseReadBuffer", {&buffer}));
  }
  return bytes;
}

// Boards of both event formats, each read by a thread of its own while the
// others are read, give the bytes that one thread reading them in turn gets,
// event for event. Their free-running triggers run on the boards' clock, so
// both acquisitions capture the same events with the same time tags.
TEST_F(VelksimModel, BoardsReadByThreadsOfTheirOwnGiveWhatOneThreadReads)
{
  static constexpr int kBoards = 4;
  static constexpr size_t kEvents = 12;
  typedef std::vector<std::vector<unsigned char>> PerBoard;
  const auto acquire = [](const std::function<PerBoard(const std::vector<int32_t>&)>& read) {
    // Each acquisition starts from a reset, so both runs open boards with the same handles, seeds
    // and start, and differ only in how they are read.
    velksim::reset();
    std::vector<int32_t> boards;
    for (int i = 0; i < kBoards; ++i) {
      // Even places get a desktop8 board and odd ones a vme316, so both event formats are decoded
      // at the same time.
      boards.push_back(openProfile(i % 2 ? "vme316" : "desktop8"));
      velksim::Signal signal = velksim::boardSignal(boards.back());
      signal.rate = 200;
      // Every board has a seed of its own, so that data handed to the wrong board's reader can
      // show up as a difference.
      signal.seed = 7 + i;
      velksim::setBoardSignal(boards.back(), signal);
      EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_StartAcquisition", {boards.back()}));
    }
    // 100 ms at 200 triggers a second is about 20 triggers, more than the 12 events compared per
    // board.
    velksim::advanceClock(std::chrono::milliseconds(100));
    // All boards are stopped before reading starts, so the pace of the readers cannot influence
    // what is captured.
    for (int32_t board : boards) {
      EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_StopAcquisition", {board}));
    }
    return read(boards);
  };
  const PerBoard inTurn = acquire([](const std::vector<int32_t>& boards) {
    PerBoard read;
    for (int32_t board : boards) {
      read.push_back(firstEvents(board, kEvents));
    }
    return read;
  });
  const PerBoard atOnce = acquire([](const std::vector<int32_t>& boards) {
    std::vector<std::future<std::vector<unsigned char>>> reads;
    for (int32_t board : boards) {
      reads.push_back(std::async(std::launch::async, firstEvents, board, kEvents));
    }
    PerBoard read;
    // Results are collected in board order, whichever thread finishes first, so that they line up
    // with the sequential run.
    for (auto& bytes : reads) {
      read.push_back(bytes.get());
    }
    return read;
  });
  ASSERT_EQ(size_t(kBoards), atOnce.size());
  for (int i = 0; i < kBoards; ++i) {
    // Two empty results would compare equal, so the sequential read is first required to have
    // found data.
    EXPECT_FALSE(inTurn[i].empty());
    // Compared inside EXPECT_TRUE, so a mismatch reports the board's number and not two long lists
    // of bytes.
    EXPECT_TRUE(inTurn[i] == atOnce[i]) << "board " << i;
  }
}

TEST_F(VelksimModel, ControlResetReturnsToACleanState)
{
  // A profile other than the default, so that the return to vme64 checked below is really the work
  // of the reset.
  velksim::selectProfile("nim4");
  const int32_t h = open();
  char* buffer = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_AllocateReadBuffer", {h, &buffer, &size}));
  velksim::injectFault("VELK_DGTZ_Open", VELK_OpenFailed);
  velksim::reset();
  EXPECT_TRUE(velksim::openBoards().empty());
  EXPECT_TRUE(velksim::calls().empty());
  EXPECT_TRUE(velksim::faults().empty());
  EXPECT_EQ("vme64", velksim::currentProfile());
  // The reset has freed the read buffer but cannot change the test's pointer, which now refers to
  // nothing the model knows and is refused.
  EXPECT_EQ(VELK_InvalidBuffer, invoke("VELK_DGTZ_ReleaseReadBuffer", {&buffer}));
  // Handles start again at 0 after a reset. This open also shows that the injected fault on it is
  // gone.
  EXPECT_EQ(0, open());
}

}

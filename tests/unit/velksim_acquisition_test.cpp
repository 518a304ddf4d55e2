// Tests of acquisition on the simulated boards of the library's own format:
// which triggers produce events, what an event carries, how transfers take
// them, the free-running trigger on the boards' clock, the seeded noise and
// the readout memory counts.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>
#include "VELKDigitizer.h"
#include "velksim/model/channels.h"
#include "velksim/model/simulator.h"
#include "velksim/model/velksimcall.h"
#include "velksim/model/velksimcontrol.h"
#include "velksim/model/waveform.h"

namespace {

using velksim::invoke;

// One event as the library's own operations decode it.
struct Decoded {
  // Filled in by LocateEvent; it holds the event's header fields, such as its counter, time tag
  // and channel mask.
  VELK_DGTZ_EventInfo_t info;
  // Indexed by channel slot, with one entry for each of VELK_DGTZ_MAX_CHANNELS. A channel that
  // recorded nothing keeps an empty vector, so slots[2] is channel 2 whatever the enable mask. The
  // samples are copies and outlive the event and buffer they came from.
  std::vector<std::vector<uint16_t>> slots;
};

// The simulator is shared by the whole process, so it is reset on both sides of each test: boards,
// clock settings or counts left by one test cannot reach the next, nor tests outside this fixture.
class VelksimAcquisition : public ::testing::Test
{
protected:
  void SetUp() override { velksim::reset(); }
  void TearDown() override { velksim::reset(); }

  // Opens a board of the named profile and makes its signal exact: no noise, spreads or jitter, so
  // tests can compare samples by value. A test that wants noise sets a signal of its own
  // afterwards. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  int32_t open(const std::string& profile)
  {
    velksim::selectProfile(profile);
    int32_t handle = -1;
    // The link number is the count of boards already open, so a test that opens two boards puts
    // them on links 0 and 1 rather than asking for the same one twice.
    const int32_t link = static_cast<int32_t>(velksim::openBoards().size());
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_Open", {0, link, 0, 0u, &handle}));
    velksim::Signal quiet = alike(velksim::Signal());
    quiet.noise = 0.0;
    velksim::setBoardSignal(handle, quiet);
    return handle;
  }

  // The signal with every channel alike: no spreads, no jitter.
  static velksim::Signal alike(velksim::Signal signal)
  {
    // Noise is left as it was; open() clears it separately, and the seed test sets its own.
    signal.amplitudeSpread = signal.baselineSpread = signal.noiseSpread = signal.jitter = 0.0;
    return signal;
  }

  // For operations that take nothing but the handle. A failed ASSERT returns from this helper
  // alone, so the calling test carries on with the failure recorded.
  static void call(const char* operation, int32_t board)
  {
    ASSERT_EQ(VELK_Success, invoke(operation, {board})) << operation;
  }

  static void setRate(int32_t board, double rate)
  {
    // Reads the signal back and changes one field, so the quiet settings made by open() survive.
    velksim::Signal signal = velksim::boardSignal(board);
    signal.rate = rate;
    velksim::setBoardSignal(board, signal);
  }

  static void triggers(int32_t board, int count)
  {
    for (int i = 0; i < count; ++i) {
      call("VELK_DGTZ_Trigger", board);
    }
  }

  // One transfer, decoded event by event; the buffer and events given back.
  static std::vector<Decoded> transfer(int32_t board)
  {
    char* buffer = nullptr;
    uint32_t size = 0;
    uint32_t bytes = 0;
    uint32_t count = 0;
    // The buffer is allocated afresh for each transfer because its size follows the board's
    // settings at that moment; one allocated before a longer record length was set could be too
    // small.
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_AllocateReadBuffer", {board, &buffer, &size}));
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_TransferData", {board, 0, buffer, &bytes}));
    // Counting and locating are given the bytes actually transferred, not the capacity in size, so
    // nothing behind the data is taken for an event.
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_CountEvents", {board, buffer, bytes, &count}));
    std::vector<Decoded> events;
    for (uint32_t i = 0; i < count; ++i) {
      Decoded decoded;
      char* start = nullptr;
      VELK_DGTZ_UINT16_EVENT_t* event = nullptr;
      EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_LocateEvent", {board, buffer, bytes, int32_t(i), &decoded.info, &start}));
      // start points at the event inside the buffer, so the buffer has to stay allocated until the
      // loop is done.
      EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_UnpackEvent", {board, start, &event}));
      for (uint32_t slot = 0; slot < VELK_DGTZ_MAX_CHANNELS; ++slot) {
        const uint16_t* samples = event->DataChannel[slot];
        // Copied before ReleaseEvent below, after which the event's sample pointers must not be
        // used.
        decoded.slots.emplace_back(samples, samples + event->ChSize[slot]);
      }
      EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseEvent", {board, &event}));
      events.push_back(decoded);
    }
    EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseReadBuffer", {&buffer}));
    return events;
  }
};

// Channels 0 and 2 get different lengths and offsets, so a value applied to the wrong channel
// shows up in the sizes or in the baselines.
TEST_F(VelksimAcquisition, EventsCarryTheEnabledChannelsAroundTheirBaselines)
{
  const int32_t board = open("nim4");
  velksim::Signal signal = velksim::boardSignal(board);
  signal.shape = velksim::PulseShape::Gaussian;
  signal.amplitude = -500;
  signal.width = 3;
  signal.delay = 5;
  velksim::setBoardSignal(board, signal);
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetChannelEnables", {board, 0x5u}));
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetRecordLength", {board, 100u, 0}));
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetRecordLength", {board, 50u, 2}));
  // 20 % after the trigger puts the pulse's centre at sample 80 of 100 on channel 0 and at 40 of
  // 50 on channel 2. The delay of 5 samples moves the peaks to 85 and 45, the indices read below.
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetPostTrigger", {board, 20u}));
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetChannelDCOffset", {board, 2u, 0x4000u}));
  call("VELK_DGTZ_StartAcquisition", board);
  triggers(board, 2);

  const std::vector<Decoded> events = transfer(board);
  ASSERT_EQ(2u, events.size());
  const Decoded& first = events[0];
  EXPECT_EQ(uint32_t(board), first.info.BoardId);
  EXPECT_EQ(0u, first.info.Pattern);
  EXPECT_EQ(0x5u, first.info.ChannelMask);
  EXPECT_EQ(0u, first.info.EventCounter);
  EXPECT_EQ(1u, events[1].info.EventCounter);
  // Not strictly greater: two software triggers in quick succession may fall in the same tick.
  EXPECT_GE(events[1].info.TriggerTimeTag, first.info.TriggerTimeTag);
  // Counted in 32-bit words: six ahead of the channels, then one word per channel before its
  // samples, packed two to a word. 100 samples take 50 words and 50 take 25, so the event is 83
  // words or 332 bytes.
  EXPECT_EQ(4u * (6 + 1 + 50 + 1 + 25), first.info.EventSize);
  ASSERT_EQ(100u, first.slots[0].size());
  ASSERT_EQ(50u, first.slots[2].size());
  EXPECT_TRUE(first.slots[1].empty());
  // Baselines at the DC offset of the 16-bit board; the pulse's centre 80 %
  // of the record in, plus the delay.
  EXPECT_EQ(32768, first.slots[0][0]);
  // The peak is the baseline plus the negative amplitude. Sample 0 lies 85 samples, over 28
  // widths, from the centre, where the Gaussian rounds to nothing and the bare baseline is left.
  EXPECT_EQ(32768 - 500, first.slots[0][85]);
  EXPECT_EQ(16384, first.slots[2][0]);
  EXPECT_EQ(16384 - 500, first.slots[2][45]);
  EXPECT_EQ(first.slots, events[1].slots) << "no noise: every event alike";
}

TEST_F(VelksimAcquisition, GroupedBoardsCarryEnabledGroupsWithTheirChannelMasks)
{
  const int32_t board = open("vme64");
  // Groups 0 and 1 of eight channels each. Group 1 is then narrowed to its lower four, channels 8
  // to 11, so slots 0 to 11 are filled and the rest stay empty.
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetGroupEnables", {board, 0x3u}));
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetChannelGroupMask", {board, 1u, 0x0Fu}));
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetGroupDCOffset", {board, 1u, 0u}));
  call("VELK_DGTZ_StartAcquisition", board);
  triggers(board, 1);
  const std::vector<Decoded> events = transfer(board);
  ASSERT_EQ(1u, events.size());
  // On a grouped board this mask has one bit per group, so it stays 0x3 although four channels of
  // group 1 are masked out.
  EXPECT_EQ(0x3u, events[0].info.ChannelMask);
  for (uint32_t slot = 0; slot < 64; ++slot) {
    const size_t expected = slot < 12 ? 1024 : 0;
    EXPECT_EQ(expected, events[0].slots[slot].size()) << slot;
  }
  // Slot 7 is the last of group 0, which keeps its default offset, and slot 8 the first of group
  // 1, whose offset was set to 0. Neighbouring slots thus show that the offset applies to one
  // group alone.
  EXPECT_EQ(2048, events[0].slots[7][0]);
  EXPECT_EQ(0, events[0].slots[8][0]);
}

TEST_F(VelksimAcquisition, SoftwareTriggersAcquireOnlyInARunWithAnAcquiringMode)
{
  const int32_t board = open("nim4");
  // Modes 1 and 3 acquire, 0 and 2 do not. The case without a run comes first, while the board has
  // never been started.
  const struct {
    const char* what;
    int32_t mode;
    bool running;
    uint32_t events;
  } cases[] = {
    {"before the start", 1, false, 0}, {"acq", 1, true, 1},       {"both", 3, true, 1},
    {"disabled", 0, true, 0},          {"extout only", 2, true, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetSwTriggerMode", {board, c.mode}));
    call(c.running ? "VELK_DGTZ_StartAcquisition" : "VELK_DGTZ_StopAcquisition", board);
    triggers(board, 1);
    EXPECT_EQ(c.events, velksim::eventsReady(board)) << c.what;
    // Drops the case's event so that the next count starts from zero.
    call("VELK_DGTZ_ClearData", board);
  }
}

TEST_F(VelksimAcquisition, StopKeepsTheEventsClearDataAndResetDropThem)
{
  const int32_t board = open("nim4");
  call("VELK_DGTZ_StartAcquisition", board);
  triggers(board, 3);
  call("VELK_DGTZ_StopAcquisition", board);
  // Sent after the stop, so it adds nothing to the three events kept.
  triggers(board, 1);
  EXPECT_EQ(3u, velksim::eventsReady(board));
  call("VELK_DGTZ_ClearData", board);
  EXPECT_EQ(0u, velksim::eventsReady(board));
  // An empty board is no error: the transfer succeeds and decodes to zero events.
  EXPECT_TRUE(transfer(board).empty());

  call("VELK_DGTZ_StartAcquisition", board);
  triggers(board, 2);
  const std::vector<Decoded> restarted = transfer(board);
  ASSERT_EQ(2u, restarted.size());
  EXPECT_EQ(0u, restarted[0].info.EventCounter) << "a new run counts from 0";
  triggers(board, 1);
  call("VELK_DGTZ_Reset", board);
  EXPECT_EQ(0u, velksim::eventsReady(board));
  // The zero before this could come from the dropped events alone; a further trigger that yields
  // nothing shows that the run itself has ended.
  triggers(board, 1);
  EXPECT_EQ(0u, velksim::eventsReady(board)) << "reset stops the run";
}

TEST_F(VelksimAcquisition, TransfersTakeAtMostMaxEventsBLTAndInjectionsComeFirst)
{
  const int32_t board = open("desktop8");
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetMaxEventsBLT", {board, 2u}));
  call("VELK_DGTZ_StartAcquisition", board);
  triggers(board, 5);
  // Injected after the five triggers yet delivered before them. These 24 bytes decode to one event
  // with counter 0, which is why 0 appears twice in the counters below.
  velksim::injectData(board, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<size_t> sizes;
  std::vector<uint32_t> counters;
  for (int i = 0; i < 5; ++i) {
    const std::vector<Decoded> events = transfer(board);
    sizes.push_back(events.size());
    for (const Decoded& event : events) {
      counters.push_back(event.info.EventCounter);
    }
  }
  // The injected data fills a transfer by itself although the limit is two. The five triggered
  // events then leave as 2, 2 and 1, and the fifth transfer finds nothing.
  EXPECT_EQ((std::vector<size_t>{1, 2, 2, 1, 0}), sizes);
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 2, 3, 4}), counters);
}

TEST_F(VelksimAcquisition, AnEventLargerThanTheBufferFailsTheTransferAndStays)
{
  const int32_t board = open("desktop8");
  char* small = nullptr;
  uint32_t smallSize = 0;
  // Allocated while the record length is still the default, so this buffer does not grow with the
  // setting made next.
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_AllocateReadBuffer", {board, &small, &smallSize}));
  EXPECT_EQ(1u << 20, smallSize);
  // 1048576 samples of two bytes make 2 MiB for channel 3 alone, twice the small buffer.
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetRecordLength", {board, 1u << 20, 3}));
  call("VELK_DGTZ_StartAcquisition", board);
  triggers(board, 1);
  // An arbitrary mark: still 7 after the failure, it shows that the refused transfer did not write
  // its byte count.
  uint32_t bytes = 7;
  EXPECT_EQ(VELK_OutOfMemory, invoke("VELK_DGTZ_TransferData", {board, 0, small, &bytes}));
  EXPECT_EQ(7u, bytes);
  EXPECT_EQ(1u, velksim::eventsReady(board));

  char* large = nullptr;
  uint32_t largeSize = 0;
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_AllocateReadBuffer", {board, &large, &largeSize}));
  EXPECT_GE(largeSize, 2u << 20);
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_TransferData", {board, 0, large, &bytes}));
  EXPECT_LE(bytes, largeSize);
  // Strictly more than the 2 MiB of samples, as the event also carries its header and the other
  // channels' data.
  EXPECT_GT(bytes, 2u << 20);
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseReadBuffer", {&small}));
  EXPECT_EQ(VELK_Success, invoke("VELK_DGTZ_ReleaseReadBuffer", {&large}));
}

TEST_F(VelksimAcquisition, RecordLengthsBeyondTheLibrarysLongestAreCut)
{
  const int32_t board = open("nim4");
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetChannelEnables", {board, 0x1u}));
  // Written straight into the board's settings instead of through SetRecordLength, so it is the
  // making of the event that has to cut 4294967295 down to 1048576 samples.
  velksim::setBoardSetting(board, "recordLength", 0, 0xFFFFFFFFll);
  call("VELK_DGTZ_StartAcquisition", board);
  triggers(board, 1);
  const std::vector<Decoded> events = transfer(board);
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(1u << 20, events[0].slots[0].size());
}

TEST_F(VelksimAcquisition, FreeRunningTriggerFollowsTheClockAndTheExternalTriggerMode)
{
  const int32_t board = open("nim4");
  setRate(board, 1.0);
  // Moves the boards' clock without sleeping. The time passed before the start must not be turned
  // into triggers once the run begins.
  velksim::advanceClock(std::chrono::milliseconds(5000));
  EXPECT_EQ(0u, velksim::eventsReady(board)) << "not running";

  call("VELK_DGTZ_StartAcquisition", board);
  velksim::advanceClock(std::chrono::milliseconds(10000));
  EXPECT_EQ(10u, velksim::eventsReady(board));
  const std::vector<Decoded> events = transfer(board);
  ASSERT_EQ(10u, events.size());
  for (uint32_t n = 0; n < 10; ++n) {
    EXPECT_EQ(n, events[n].info.EventCounter);
    // The first trigger comes one full period after the start, so event 0 is tagged 125000000 and
    // event 9 is tagged 1250000000. The tags match exactly because they follow the trigger's own
    // times, not the moment the events are looked at.
    EXPECT_EQ((n + 1) * 125000000u, events[n].info.TriggerTimeTag) << "one second is 125000000 ticks of 8 ns";
  }

  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetExtTriggerMode", {board, 0}));
  // The transfer above emptied the board. These three seconds pass with the trigger disabled and
  // are lost; the two seconds after it is enabled again give the two events counted.
  velksim::advanceClock(std::chrono::milliseconds(3000));
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_SetExtTriggerMode", {board, 3}));
  velksim::advanceClock(std::chrono::milliseconds(2000));
  EXPECT_EQ(2u, velksim::eventsReady(board)) << "triggers while disabled are not made up later";
  call("VELK_DGTZ_StopAcquisition", board);
  velksim::advanceClock(std::chrono::milliseconds(5000));
  EXPECT_EQ(2u, velksim::eventsReady(board));
}

TEST_F(VelksimAcquisition, BoardMemoryHoldsAThousandAndTwentyFourEvents)
{
  const int32_t board = open("nim4");
  setRate(board, 1000.0);
  call("VELK_DGTZ_StartAcquisition", board);
  // 3000 periods pass but 1024 events are held. The software trigger that follows finds the memory
  // full and adds none, so the limit covers both kinds of trigger.
  velksim::advanceClock(std::chrono::milliseconds(3000));
  EXPECT_EQ(1024u, velksim::eventsReady(board));
  triggers(board, 1);
  EXPECT_EQ(1024u, velksim::eventsReady(board));
}

TEST_F(VelksimAcquisition, NextEventAtIsTheFreeRunningTriggersNextTime)
{
  const int32_t board = open("nim4");
  setRate(board, 2.0);
  const auto never = velksim::BoardClock::time_point::max();
  const auto nextEventAt = [board] {
    // The board is looked up and read inside locked(), and just the time point leaves it, so no
    // pointer into the state is kept beyond the lock.
    return velksim::Simulator::instance().locked(
      [board](velksim::State& state, velksim::Journal&) { return state.find(board)->nextEventAt(); });
  };
  // Without a run there is no next trigger, which is reported as the latest possible time point.
  EXPECT_EQ(never, nextEventAt());
  const auto before = velksim::BoardClock::now();
  call("VELK_DGTZ_StartAcquisition", board);
  const auto next = nextEventAt();
  // At 2 per second the first trigger is due 500 ms after the start. The start lies between before
  // and the later now(), so the time is bounded from both sides, with 100 ms of slack below.
  EXPECT_GT(next, before + std::chrono::milliseconds(400));
  EXPECT_LE(next, velksim::BoardClock::now() + std::chrono::milliseconds(500));
  velksim::advanceClock(std::chrono::milliseconds(500));
  // With the start at real time T, the first event was due at T + 500 ms. After the advance the
  // second is due at 1000 ms on the boards' clock, which is again T + 500 ms in real time; hence
  // equal is allowed.
  EXPECT_LE(nextEventAt(), next) << "an advance brings the next event nearer in real time";
}

TEST_F(VelksimAcquisition, NoiseIsFixedByTheSeed)
{
  const int32_t first = open("nim4");
  const int32_t second = open("nim4");
  velksim::Signal signal = alike(velksim::Signal());
  // No pulse, so the samples are baseline plus noise and their mean and deviation can be checked
  // directly.
  signal.shape = velksim::PulseShape::None;
  signal.noise = 10.0;
  signal.seed = 99;
  velksim::setBoardSignal(first, signal);
  velksim::setBoardSignal(second, signal);
  std::vector<std::vector<uint16_t>> samples;
  // Fills samples in the order first board's events 0 and 1, then second board's events 0 and 1,
  // so indices 0 and 2 share both seed and counter.
  for (int32_t board : {first, second}) {
    call("VELK_DGTZ_StartAcquisition", board);
    triggers(board, 2);
    for (const Decoded& event : transfer(board)) {
      samples.push_back(event.slots[0]);
    }
  }
  ASSERT_EQ(4u, samples.size());
  EXPECT_EQ(samples[0], samples[2]) << "same seed, same counter, same samples";
  EXPECT_NE(samples[0], samples[1]) << "each event has noise of its own";
  double sum = 0;
  double squares = 0;
  for (uint16_t value : samples[0]) {
    sum += value;
    // Widened before multiplying: uint16_t promotes to int, and 65535 squared would overflow it.
    squares += double(value) * value;
  }
  const double mean = sum / samples[0].size();
  // The root of the mean square less the squared mean. The tolerances leave room for the scatter
  // of a finite record.
  const double deviation = std::sqrt(squares / samples[0].size() - mean * mean);
  EXPECT_NEAR(32768.0, mean, 2.0);
  EXPECT_NEAR(10.0, deviation, 1.5);
}

TEST_F(VelksimAcquisition, ReadoutCountsFollowEveryBufferAndEvent)
{
  const int32_t board = open("nim4");
  call("VELK_DGTZ_StartAcquisition", board);
  triggers(board, 3);
  transfer(board);
  velksim::ReadoutCounts counts = velksim::readoutCounts();
  // buffers and events are those still held by the caller, zero as transfer() gives everything
  // back. The handed-out counts are totals that releases do not lower: one buffer and three
  // events.
  EXPECT_EQ(0u, counts.buffers);
  EXPECT_EQ(0u, counts.events);
  EXPECT_EQ(1u, counts.buffersHandedOut);
  EXPECT_EQ(3u, counts.eventsHandedOut);

  char* buffer = nullptr;
  uint32_t size = 0;
  // Kept on purpose while the counts are read, so that reset() has a held buffer to clear as well
  // as the totals.
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_AllocateReadBuffer", {board, &buffer, &size}));
  counts = velksim::readoutCounts();
  EXPECT_EQ(1u, counts.buffers);
  EXPECT_EQ(2u, counts.buffersHandedOut);
  velksim::reset();
  counts = velksim::readoutCounts();
  EXPECT_EQ(0u, counts.buffers + counts.events + counts.buffersHandedOut + counts.eventsHandedOut);
}

// Channels shown together (neighbours, or one per group) keep their
// amplitudes and baselines apart whatever the seed.
TEST(VelksimChannels, ChannelsShownTogetherLieApartForEverySeed)
{
  velksim::Signal signal;
  signal.amplitudeSpread = 0.5;
  signal.baselineSpread = 100.0;
  // Each view is a set of channels compared pair by pair: two runs of neighbours, every other
  // channel, and the first channel of four groups of eight.
  const std::vector<std::vector<uint32_t>> views = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 2, 4, 6}, {0, 8, 16, 24}};
  for (uint64_t seed = 0; seed < 200; ++seed) {
    signal.seed = seed;
    for (const std::vector<uint32_t>& view : views) {
      for (size_t i = 0; i < view.size(); ++i) {
        for (size_t j = i + 1; j < view.size(); ++j) {
          const velksim::ChannelTraits a = velksim::channelTraits(signal, view[i]);
          const velksim::ChannelTraits b = velksim::channelTraits(signal, view[j]);
          // u differs by at least 0.3: amplitudes by 0.3 spread, baselines by 0.3 spread.
          EXPECT_GE(std::abs(a.amplitude - b.amplitude), 0.3 * 0.5 * 1000.0) << seed << " " << view[i] << " " << view[j];
          EXPECT_GE(std::abs(a.baselineOffset - b.baselineOffset), 0.3 * 100.0) << seed;
        }
      }
    }
  }
}

// Self-triggers find where a pulse crosses a threshold: before its peak on
// the leading edge, after it on the trailing edge, at the level asked.
TEST(VelksimWaveform, EdgeCrossingsLieOnTheirEdgesAtTheLevel)
{
  velksim::Signal exponential;
  exponential.rise = 3.0;
  exponential.decay = 40.0;
  velksim::Signal gaussian;
  gaussian.shape = velksim::PulseShape::Gaussian;
  gaussian.width = 4.0;
  for (const velksim::Signal& signal : {exponential, gaussian}) {
    // From far down the edges up to the peak itself. At 1.0 both crossings may meet at the same
    // point, so leading is allowed to equal trailing.
    for (double level : {1e-6, 0.1, 0.5, 0.9, 1.0}) {
      const double leading = velksim::edgeCrossing(signal, level, true);
      const double trailing = velksim::edgeCrossing(signal, level, false);
      EXPECT_NEAR(level, velksim::unitPulseAt(signal, leading), 1e-9) << level;
      EXPECT_NEAR(level, velksim::unitPulseAt(signal, trailing), 1e-9) << level;
      EXPECT_LE(leading, trailing) << level;
      // Checks that the first crossing was found: a hundredth of a sample earlier the pulse is
      // still below the level.
      EXPECT_LT(velksim::unitPulseAt(signal, leading - 0.01), level) << "nothing earlier reaches it";
    }
  }
  // Solves exp(-t²/(2·4²)) = 0.5 for the earlier side, about -4.71 samples from the centre.
  EXPECT_NEAR(-4.0 * std::sqrt(2.0 * std::log(2.0)), velksim::edgeCrossing(gaussian, 0.5, true), 1e-12);
  velksim::Signal none;
  none.shape = velksim::PulseShape::None;
  // A signal without a pulse never reaches the level, and NaN says so where a number could be
  // mistaken for a position.
  EXPECT_TRUE(std::isnan(velksim::edgeCrossing(none, 0.5, true)));
}

// A record's pulse taken sample by sample in one go agrees with the pulse
// at each sample: before the onset, across the peak and far down the tail,
// from onsets between samples, inside the record and before it.
TEST(VelksimWaveform, ARecordsSampledPulseAgreesWithThePulseAtEachSample)
{
  velksim::Signal fast;
  fast.rise = 0.7;
  fast.decay = 5.0;
  velksim::Signal slow;
  slow.rise = 3.0;
  slow.decay = 400.0;
  velksim::Signal gaussian;
  gaussian.shape = velksim::PulseShape::Gaussian;
  velksim::Signal none;
  none.shape = velksim::PulseShape::None;
  for (const velksim::Signal& signal : {velksim::Signal(), fast, slow, gaussian, none}) {
    const velksim::UnitPulse pulse(signal);
    // The position of sample 0 relative to the pulse. At -17.5 the exponential's onset falls
    // between samples 17 and 18, at -0.999 sample 1 lies just past it, and at 12 the record begins
    // with the pulse under way.
    for (double first : {-300.25, -17.5, -0.999, 0.0, 0.4, 12.0}) {
      // 96 more values than are asked for, all -1, which no unit pulse yields, so a write past the
      // count is noticed.
      std::vector<double> values(4096, -1.0);
      pulse.sampled(first, 4000, values.data());
      for (uint32_t i = 0; i < 4000; ++i) {
        // The bound is equally tight at the last sample, so error built up over 4000 samples would
        // show.
        ASSERT_NEAR(pulse.at(first + i), values[i], 1e-12) << first << " " << i;
      }
      EXPECT_EQ(-1.0, values[4000]) << "nothing past the count";
    }
  }
}

TEST_F(VelksimAcquisition, SignalsTheBoardCannotProduceAreRefused)
{
  const int32_t board = open("nim4");
  const velksim::Signal before = velksim::boardSignal(board);
  const struct {
    const char* what;
    double velksim::Signal::*field;
    double value;
  } cases[] = {
    {"rise 0", &velksim::Signal::rise, 0.0},    {"decay below 0", &velksim::Signal::decay, -1.0},
    {"width 0", &velksim::Signal::width, 0.0},  {"negative noise", &velksim::Signal::noise, -0.5},
    {"negative rate", &velksim::Signal::rate, -1.0}, {"rate above 10 MHz", &velksim::Signal::rate, 1.00001e7},
    {"infinite amplitude", &velksim::Signal::amplitude, INFINITY},
    {"delay not a number", &velksim::Signal::delay, NAN},
  };
  for (const auto& c : cases) {
    // Starts from the valid signal each time, so the one field set through the member pointer is
    // the sole reason for the refusal.
    velksim::Signal signal = before;
    signal.*c.field = c.value;
    EXPECT_THROW(velksim::setBoardSignal(board, signal), std::invalid_argument) << c.what;
  }
  // A refused signal leaves the stored one in place; rise was among the fields tried with a bad
  // value.
  EXPECT_EQ(before.rise, velksim::boardSignal(board).rise);
  EXPECT_THROW(velksim::advanceClock(std::chrono::milliseconds(-1)), std::invalid_argument);
}

}

// Acquisition: runs, triggers, captured events and the board clock.
#include "velksim/model/acquisition.h"
#include <algorithm>
#include <cmath>
#include <atomic>
#include <stdexcept>
#include "velksim/model/board.h"
#include "velksim/model/calibration.h"
#include "velksim/model/channels.h"
#include "velksim/model/noise.h"
#include "velksim/model/selftrigger.h"
#include "velksim/model/settings.h"

namespace velksim {

namespace {

// The settings read here, found once by their keys.
const SettingSlot kChannelDCOffset("channelDCOffset");
const SettingSlot kChannelEnables("channelEnables");
const SettingSlot kChannelGroupMask("channelGroupMask");
const SettingSlot kExtTriggerMode("extTriggerMode");
const SettingSlot kGroupDCOffset("groupDCOffset");
const SettingSlot kGroupEnables("groupEnables");
const SettingSlot kPostTrigger("postTrigger");
const SettingSlot kRecordLength("recordLength");
const SettingSlot kSwTriggerMode("swTriggerMode");

// Every advance of the boards' clock, in the clock's ticks: read under any
// board's lock, changed under the table's.
std::atomic<BoardClock::rep> g_clockAdvance{0};

// Wraps the bare tick count as a duration again; the atomic holds the count because it is a plain
// number.
BoardClock::duration clockAdvance()
{
  return BoardClock::duration(g_clockAdvance.load());
}

// Full-scale DC offset: dcBaseline divides by it, so this value maps to the highest sample.
constexpr uint32_t kMaxDCOffset = 0xFFFF;
// The library's longest record; longer lengths set through the control
// interface are cut to it.
constexpr uint32_t kMaxRecordLength = 1u << 20;
// The fastest free-running trigger, far beyond what a digitizer keeps up with.
constexpr double kMaxRate = 1e7;
// XORed into an event's seed so that the start cell is drawn from another sequence than the noise.
constexpr uint64_t kStartCellStream = 0x5157A27CE11ull;

// A trigger mode acquires when it is "acq" (1) or "both" (3), and sends
// its triggers to the trigger output when it is "extout" (2) or "both".
bool acquires(const Board& board, SettingSlot mode)
{
  return (storedSetting(board, mode) & 1) != 0;
}

bool triggersOut(const Board& board, SettingSlot mode)
{
  return (storedSetting(board, mode) & 2) != 0;
}

// The low width bits set: 12 gives 4095. Shifting a 32-bit value by 32 is undefined, hence the
// separate case.
uint32_t bitsOf(uint32_t width)
{
  return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

// A bit number of 32 or more counts as not set, which also keeps the shift defined.
bool hasBit(uint32_t mask, uint32_t bit)
{
  return bit < 32 && (mask >> bit & 1) != 0;
}

uint32_t enabledGroups(const Board& board)
{
  return storedSetting(board, kGroupEnables) & bitsOf(board.groups());
}

// One past the highest set bit of mask; 0 for none.
uint32_t bitsUpToHighest(uint32_t mask)
{
  // For mask 5 (binary 101) the shifts give 2, 1, 0, so the count is 3.
  uint32_t count = 0;
  for (; mask != 0; mask >>= 1) {
    ++count;
  }
  return count;
}

// The channels an event carries, from 0: up to the last of its enabled
// channels, or on a board with groups the last channel of its last enabled
// group (whose every channel is a slot of the event).
uint32_t carriedChannels(const Board& board, uint32_t groupMask)
{
  if (board.groupSize != 0) {
    // Disabled groups below the last enabled one still take up slots: with groups of 8 and mask 5,
    // 24 channels are carried, and those of group 1 have a recorded length of 0.
    return board.groupSize * bitsUpToHighest(groupMask);
  }
  return std::min(board.channels, bitsUpToHighest(storedSetting(board, kChannelEnables) & bitsOf(board.channels)));
}

// Depends only on the signal's seed and the event number, so the same run gives the same events.
// The unsigned product wraps, which is well defined.
uint64_t eventSeed(const Signal& signal, uint32_t counter)
{
  return signal.seed * 0x9E3779B97F4A7C15ull + counter;
}

void produce(Board& board, BoardClock::time_point at, const PulseResponse* response = nullptr)
{
  Acquisition& acquisition = board.acquisition;
  // With the event memory full the trigger is lost, and the counter does not move.
  if (acquisition.pending.size() < kEventMemory) {
    std::vector<CapturedChannel> channels;
    if (!acquisition.spareChannels.empty()) {
      // Reuses the storage of an event already taken, which spares an allocation per event.
      channels = std::move(acquisition.spareChannels.back());
      acquisition.spareChannels.pop_back();
    }
    // captureAt reads the counter, so the increment has to follow: the first event of a run is
    // number 0.
    acquisition.pending.push_back(captureAt(board, at, response, std::move(channels)));
    ++acquisition.counter;
  }
}

double seconds(BoardClock::duration span)
{
  return std::chrono::duration<double>(span).count();
}

// Triggers count from 1 after rateOrigin: at a rate of 1000, trigger 5 falls 5 ms after it. Each
// time is worked out from the origin, so rounding does not add up. The rate must be above 0.
BoardClock::time_point rateTriggerTime(const Acquisition& acquisition, uint64_t trigger)
{
  return acquisition.rateOrigin +
         std::chrono::duration_cast<BoardClock::duration>(std::chrono::duration<double>(trigger / acquisition.signal.rate));
}

// Pulses may make events: they come, and a trigger that acquires watches them.
bool freeRunning(const Board& board)
{
  return board.acquisition.running && board.acquisition.signal.rate > 0 &&
         (acquires(board, kExtTriggerMode) || selfTriggerArmed(board));
}

}

BoardClock::time_point boardNow()
{
  return BoardClock::now() + clockAdvance();
}

void advanceBoardClock(BoardClock::duration step)
{
  // Adds a relative step in one atomic operation, so readers in other threads see the old or the
  // new total.
  g_clockAdvance += step.count();
}

void resetBoardClock()
{
  g_clockAdvance = 0;
}

// The samples channel ch records: xx316 groups record all their channels
// (at most one ring of cells); boards with groups record the channels of
// their enabled groups that the group's channel mask selects; the others
// their enabled channels. Boards whose record length is one for the whole
// board record channel 0's on every channel.
uint32_t recordedLength(const Board& board, uint32_t ch)
{
  const bool enabled = board.groupSize == 0 ? hasBit(storedSetting(board, kChannelEnables), ch)
                                            : hasBit(enabledGroups(board), ch / board.groupSize);
  if (!enabled) {
    return 0;
  }
  // Index 0 holds the shared length on boards with one length for all channels.
  const uint32_t own = storedSetting(board, kRecordLength, board.boardWideRecordLength ? 0 : ch);
  const uint32_t length = std::min(own, kMaxRecordLength);
  if (board.groupSize == 0) {
    return length;
  }
  // Returns before the channel mask is looked at, as these groups record all their channels.
  if (board.format == EventFormat::XX316) {
    return std::min<uint32_t>(length, kCells);
  }
  const uint32_t group = ch / board.groupSize;
  return hasBit(storedSetting(board, kChannelGroupMask, group), ch % board.groupSize) ? length : 0;
}

double dcBaseline(const Board& board, uint32_t channel)
{
  const uint32_t dcOffset = board.groupSize == 0 ? storedSetting(board, kChannelDCOffset, channel)
                                                 : storedSetting(board, kGroupDCOffset, channel / board.groupSize);
  // For 12 bits an offset of 32768 gives 32768 * 4095 / 65535, about 2047.5; the conversion to
  // double keeps the fraction.
  return double(dcOffset) * bitsOf(board.resolutionBits) / kMaxDCOffset;
}

// Freezes the settings of this moment into the event, so later changes leave it alone. It reads
// the board without changing it; produce stores the result and moves the counter. A null response
// means a software trigger.
Capture captureAt(const Board& board, BoardClock::time_point at, const PulseResponse* response,
                  std::vector<CapturedChannel> channels)
{
  const Acquisition& acquisition = board.acquisition;
  const Signal& signal = acquisition.signal;
  Capture capture;
  capture.counter = acquisition.counter;
  // Ticks since the start of the run, cut to 32 bits, so the tag wraps on long runs.
  capture.timeTag = static_cast<uint32_t>((at - acquisition.start) / kTimeTagTick);
  capture.noiseSeed = eventSeed(signal, acquisition.counter);
  capture.startCell = Noise(capture.noiseSeed ^ kStartCellStream).below(kCells);
  capture.postTrigger = storedSetting(board, kPostTrigger);
  capture.groupMask = enabledGroups(board);
  capture.fullScale = bitsOf(board.resolutionBits);
  const std::vector<double> jitter = pulseJitter(signal, capture.noiseSeed, board.channels);
  // A software trigger counts as time 0 with the pulse following after the delay. Each channel
  // stores jitter minus trigger time: delay 20 and jitter 1 give 21.
  const double triggerTime = response ? response->triggerTime(signal.delay, jitter) : -signal.delay;
  const uint32_t carried = carriedChannels(board, capture.groupMask);
  capture.channels = std::move(channels);
  // A recycled vector still holds the old event's channels; clearing drops them but keeps the
  // memory.
  capture.channels.clear();
  capture.channels.reserve(carried);
  for (uint32_t ch = 0; ch < carried; ++ch) {
    const ChannelTraits& traits = acquisition.traits.at(ch);
    const double level = dcBaseline(board, ch);
    capture.channels.push_back({recordedLength(board, ch), level, level + traits.baselineOffset, traits.amplitude,
                                traits.noise, jitter[ch] - triggerTime});
  }
  capture.signal = signal;
  return capture;
}

void recycleCaptures(Board& board, std::vector<Capture>& taken)
{
  std::vector<std::vector<CapturedChannel>>& spares = board.acquisition.spareChannels;
  for (Capture& capture : taken) {
    // Keeps no more spare vectors than the event memory can use; the rest are freed with their
    // captures.
    if (spares.size() < kEventMemory) {
      spares.push_back(std::move(capture.channels));
    }
  }
}

void startAcquisition(Board& board)
{
  Acquisition& acquisition = board.acquisition;
  // A second start must not reset the counter and time origin of a run in progress.
  if (acquisition.running) {
    return;
  }
  acquisition.running = true;
  acquisition.start = boardNow();
  acquisition.counter = 0;
  acquisition.rateOrigin = acquisition.start;
  acquisition.rateTriggers = 0;
  acquisition.triggerOuts = 0;
}

void stopAcquisition(Board& board)
{
  // Must come before running is cleared, since produceDueEvents does nothing on a stopped board.
  produceDueEvents(board);
  board.acquisition.running = false;
}

void softwareTrigger(Board& board)
{
  // Brings in the rate triggers that fell before this one, so events stay in order of time.
  produceDueEvents(board);
  if (!board.acquisition.running) {
    return;
  }
  if (triggersOut(board, kSwTriggerMode)) {
    ++board.acquisition.triggerOuts;
  }
  if (acquires(board, kSwTriggerMode)) {
    produce(board, boardNow());
    notifyEventsProduced(board);
  }
}

void clearEvents(Board& board)
{
  // Triggers already due are produced first and dropped with the rest; otherwise they would turn
  // up after the clear. Events in transfers stay.
  produceDueEvents(board);
  board.acquisition.pending.clear();
}

// No timer runs: each caller catches up on the triggers since the last call. At rate 100 with
// 0.257 s elapsed, 25 are due; if 20 were handled, triggers 21 to 25 follow.
void produceDueEvents(Board& board)
{
  Acquisition& acquisition = board.acquisition;
  if (!acquisition.running || acquisition.signal.rate <= 0) {
    return;
  }
  const double elapsed = seconds(boardNow() - acquisition.rateOrigin);
  const uint64_t due = static_cast<uint64_t>(std::floor(elapsed * acquisition.signal.rate));
  if (due <= acquisition.rateTriggers) {
    return;
  }
  const size_t before = acquisition.pending.size();
  const PulseResponse response = pulseResponse(board);
  if (response.acquires()) {
    // Stopping at a full memory also bounds the work after a long pause.
    for (uint64_t trigger = acquisition.rateTriggers + 1; trigger <= due && acquisition.pending.size() < kEventMemory;
         ++trigger) {
      produce(board, rateTriggerTime(acquisition, trigger), &response);
    }
  }
  if (response.triggersOut) {
    // Counts every due trigger, including those that found the memory full.
    acquisition.triggerOuts += due - acquisition.rateTriggers;
  }
  // Moves past lost triggers too, so they are not made up once memory is free.
  acquisition.rateTriggers = due;
  if (acquisition.pending.size() != before) {
    notifyEventsProduced(board);
  }
}

void changeSignal(Board& board, const Signal& signal)
{
  // Triggers up to now still belong to the old signal and its rate.
  produceDueEvents(board);
  Acquisition& acquisition = board.acquisition;
  // Trigger times derive from origin and rate, so a new rate starts a new count; an unchanged rate
  // keeps its rhythm. The test needs the old signal, so it precedes the assignment.
  if (signal.rate != acquisition.signal.rate) {
    acquisition.rateOrigin = boardNow();
    acquisition.rateTriggers = 0;
  }
  acquisition.signal = signal;
  // The traits derive from the signal and must be replaced along with it; captureAt reads them per
  // channel.
  acquisition.traits = allChannelTraits(signal, board.channels);
}

void checkSignal(const Signal& signal)
{
  enum class Least { Any, Zero, AboveZero };
  const struct {
    const char* name;
    double value;
    Least least;
  } checks[] = {
    {"amplitude", signal.amplitude, Least::Any}, {"delay", signal.delay, Least::Any},
    {"rise", signal.rise, Least::AboveZero},     {"decay", signal.decay, Least::AboveZero},
    {"width", signal.width, Least::AboveZero},   {"noise", signal.noise, Least::Zero},
    {"rate", signal.rate, Least::Zero},          {"amplitude spread", signal.amplitudeSpread, Least::Zero},
    {"baseline spread", signal.baselineSpread, Least::Zero}, {"noise spread", signal.noiseSpread, Least::Zero},
    {"jitter", signal.jitter, Least::Zero},
  };
  if (signal.rate > kMaxRate) {
    throw std::invalid_argument("the rate must not exceed 10000000 per second");
  }
  if (signal.amplitudeSpread > 1 || signal.noiseSpread > 1) {
    throw std::invalid_argument("the amplitude and noise spreads must not exceed 1");
  }
  for (const auto& check : checks) {
    const std::string name = std::string("the ") + check.name;
    // Not-a-number fails every comparison, so it passes the upper limits above and is caught here,
    // before the lower limits.
    if (!std::isfinite(check.value)) {
      throw std::invalid_argument(name + " must be a finite number");
    }
    if (check.least == Least::AboveZero && check.value <= 0) {
      throw std::invalid_argument(name + " must be greater than 0");
    }
    if (check.least == Least::Zero && check.value < 0) {
      throw std::invalid_argument(name + " must not be negative");
    }
  }
}

uint32_t Board::eventsReady()
{
  produceDueEvents(*this);
  return eventsHeld();
}

uint32_t Board::eventsHeld() const
{
  return static_cast<uint32_t>(acquisition.pending.size() + transfers.size());
}

BoardClock::time_point Board::nextEventAt() const
{
  // max() means no event is to be expected: the board is not free-running, or its memory could not
  // take one.
  if (!freeRunning(*this) || acquisition.pending.size() >= kEventMemory) {
    return BoardClock::time_point::max();
  }
  // Trigger times are on the advanced board clock; subtracting the advance gives the real clock's
  // time. With an advance of 5 s, a trigger at board time 12 s comes at 7 s. The result may lie in
  // the past when due triggers have not been produced yet.
  return rateTriggerTime(acquisition, acquisition.rateTriggers + 1) - clockAdvance();
}

}

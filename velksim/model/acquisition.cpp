// Acquisition: runs, triggers, captured events and the board clock.
#include "acquisition.h"
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <stdexcept>
#include "board.h"
#include "calibration.h"
#include "noise.h"
#include "settings.h"

namespace velksim {

namespace {

// Every advance of the boards' clock; guarded by the simulator's lock.
BoardClock::duration g_clockAdvance{0};

constexpr uint32_t kMaxDCOffset = 0xFFFF;
// The library's longest record; longer lengths set through the control
// interface are cut to it.
constexpr uint32_t kMaxRecordLength = 1u << 20;
// The fastest free-running trigger, far beyond what a digitizer keeps up with.
constexpr double kMaxRate = 1e7;
constexpr uint64_t kStartCellStream = 0x5157A27CE11ull;

// A trigger mode acquires when it is "acq" (1) or "both" (3).
bool acquires(const Board& board, const char* modeKey)
{
  return (storedSetting(board, modeKey) & 1) != 0;
}

uint32_t bitsOf(uint32_t width)
{
  return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

bool hasBit(uint32_t mask, uint32_t bit)
{
  return bit < 32 && (mask >> bit & 1) != 0;
}

double baselineOf(const Board& board, uint32_t channel, uint32_t fullScale)
{
  const uint32_t dcOffset = board.groupSize == 0 ? storedSetting(board, "channelDCOffset", channel)
                                                 : storedSetting(board, "groupDCOffset", channel / board.groupSize);
  return double(dcOffset) * fullScale / kMaxDCOffset;
}

// The samples channel ch records: xx316 groups record all their channels
// (at most one ring of cells); boards with groups record the channels of
// their enabled groups that the group's channel mask selects; the others
// their enabled channels.
uint32_t lengthOf(const Board& board, uint32_t ch, uint32_t groupMask)
{
  const uint32_t length = std::min(storedSetting(board, "recordLength", ch), kMaxRecordLength);
  if (board.groupSize == 0) {
    return hasBit(storedSetting(board, "channelEnables"), ch) ? length : 0;
  }
  const uint32_t group = ch / board.groupSize;
  if (!hasBit(groupMask, group)) {
    return 0;
  }
  if (board.format == EventFormat::XX316) {
    return std::min<uint32_t>(storedSetting(board, "recordLength", 0), kCells);
  }
  return hasBit(storedSetting(board, "channelGroupMask", group), ch % board.groupSize) ? length : 0;
}

uint64_t eventSeed(const Signal& signal, uint32_t counter)
{
  return signal.seed * 0x9E3779B97F4A7C15ull + counter;
}

void produce(Board& board, BoardClock::time_point at)
{
  Acquisition& acquisition = board.acquisition;
  if (acquisition.pending.size() < kEventMemory) {
    acquisition.pending.push_back(captureAt(board, at));
    ++acquisition.counter;
  }
}

double seconds(BoardClock::duration span)
{
  return std::chrono::duration<double>(span).count();
}

BoardClock::time_point rateTriggerTime(const Acquisition& acquisition, uint64_t trigger)
{
  return acquisition.rateOrigin +
         std::chrono::duration_cast<BoardClock::duration>(std::chrono::duration<double>(trigger / acquisition.signal.rate));
}

bool freeRunning(const Board& board)
{
  return board.acquisition.running && board.acquisition.signal.rate > 0 && acquires(board, "extTriggerMode");
}

}

BoardClock::time_point boardNow()
{
  return BoardClock::now() + g_clockAdvance;
}

void advanceBoardClock(BoardClock::duration step)
{
  g_clockAdvance += step;
}

void resetBoardClock()
{
  g_clockAdvance = BoardClock::duration::zero();
}

Capture captureAt(const Board& board, BoardClock::time_point at)
{
  const Acquisition& acquisition = board.acquisition;
  Capture capture;
  capture.counter = acquisition.counter;
  capture.timeTag = static_cast<uint32_t>((at - acquisition.start) / kTimeTagTick);
  capture.noiseSeed = eventSeed(acquisition.signal, acquisition.counter);
  capture.startCell = Noise(capture.noiseSeed ^ kStartCellStream).below(kCells);
  capture.postTrigger = storedSetting(board, "postTrigger");
  capture.groupMask = storedSetting(board, "groupEnables") & bitsOf(board.groups());
  capture.fullScale = bitsOf(board.resolutionBits);
  for (uint32_t ch = 0; ch < board.channels; ++ch) {
    capture.lengths.push_back(lengthOf(board, ch, capture.groupMask));
    capture.baselines.push_back(baselineOf(board, ch, capture.fullScale));
  }
  capture.signal = acquisition.signal;
  return capture;
}

void startAcquisition(Board& board)
{
  Acquisition& acquisition = board.acquisition;
  if (acquisition.running) {
    return;
  }
  acquisition.running = true;
  acquisition.start = boardNow();
  acquisition.counter = 0;
  acquisition.rateOrigin = acquisition.start;
  acquisition.rateTriggers = 0;
}

void stopAcquisition(Board& board)
{
  produceDueEvents(board);
  board.acquisition.running = false;
}

void softwareTrigger(Board& board)
{
  produceDueEvents(board);
  if (board.acquisition.running && acquires(board, "swTriggerMode")) {
    produce(board, boardNow());
    notifyEventsProduced(board);
  }
}

void clearEvents(Board& board)
{
  produceDueEvents(board);
  board.acquisition.pending.clear();
}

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
  if (acquires(board, "extTriggerMode")) {
    for (uint64_t trigger = acquisition.rateTriggers + 1; trigger <= due && acquisition.pending.size() < kEventMemory;
         ++trigger) {
      produce(board, rateTriggerTime(acquisition, trigger));
    }
  }
  acquisition.rateTriggers = due;
  if (acquisition.pending.size() != before) {
    notifyEventsProduced(board);
  }
}

void changeSignal(Board& board, const Signal& signal)
{
  produceDueEvents(board);
  Acquisition& acquisition = board.acquisition;
  if (signal.rate != acquisition.signal.rate) {
    acquisition.rateOrigin = boardNow();
    acquisition.rateTriggers = 0;
  }
  acquisition.signal = signal;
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
    {"rate", signal.rate, Least::Zero},
  };
  if (signal.rate > kMaxRate) {
    throw std::invalid_argument("the rate must not exceed 10000000 per second");
  }
  for (const auto& check : checks) {
    const std::string name = std::string("the ") + check.name;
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
  if (!freeRunning(*this) || acquisition.pending.size() >= kEventMemory) {
    return BoardClock::time_point::max();
  }
  return rateTriggerTime(acquisition, acquisition.rateTriggers + 1) - g_clockAdvance;
}

}

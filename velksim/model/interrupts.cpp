// Interrupt operations and the rule by which a board interrupts. An
// acquiring board raises its interrupt when it has enough events ready
// (raiseDueInterrupt, applied whenever it produces events and after every
// operation on it), and the control interface raises interrupts on command.
// Each one lets one VELK_DGTZ_IRQWait of its board and one
// VELK_DGTZ_VMEIRQWait on its bus succeed, and stays requested at the
// board's configured interrupt level until a VELK_DGTZ_VMEIack of that
// level. The waits watch the state's change count, giving their lock up,
// until an interrupt, a due look at a free-running board, or their
// time-out.
#include <algorithm>
#include <chrono>
#include "velksim/model/acquisition.h"
#include "velksim/model/settings.h"
#include "velksim/model/state.h"

namespace velksim {

namespace {

// The settings read here, found once by their keys.
const SettingSlot kInterruptEventNumber("interruptEventNumber");
const SettingSlot kInterruptLevel("interruptLevel");
const SettingSlot kInterruptState("interruptState");
const SettingSlot kInterruptStatusId("interruptStatusId");

constexpr uint32_t kLevels = 8;

uint32_t levelBit(const Board& board)
{
  const uint32_t level = storedSetting(board, kInterruptLevel);
  return level < kLevels ? 1u << level : 0;
}

// The first board on the bus with a pending interrupt of the given counter
// at one of the levels; when take is set, one of its interrupts is taken.
// Runs under the table's lock and looks at each board under its own.
Board* requester(const State& state, const Address& bus, uint32_t levels, uint32_t PendingInterrupts::*pending,
                 bool take)
{
  for (const auto& entry : state.boards) {
    Board& board = *entry.second;
    std::lock_guard<std::mutex> guard(board.mutex);
    if (board.address.sameBus(bus.linkType, bus.link, bus.node) && board.interrupts.*pending > 0 &&
        (levelBit(board) & levels) != 0) {
      board.interrupts.*pending -= take ? 1 : 0;
      return &board;
    }
  }
  return nullptr;
}

std::chrono::milliseconds timeout(const Call& call, size_t index)
{
  return std::chrono::milliseconds(call.word(index));
}

}

void raiseInterrupts(Board& board, uint32_t count)
{
  board.interrupts.board += count;
  board.interrupts.vmeNotices += count;
  board.interrupts.vmeRequests += count;
  if (board.changes) {
    board.changes->announce();
  }
}

namespace {

bool interruptsEnabled(const Board& board)
{
  return board.acquisition.running && storedSetting(board, kInterruptState) == 1;
}

}

void raiseDueInterrupt(Board& board)
{
  EventInterrupt& line = board.eventInterrupt;
  const uint32_t ready = board.eventsHeld();
  if (line.raised && ready < line.highWater) {
    line.raised = false;
    // Waits that stopped looking at the free-running trigger look again.
    if (board.changes) {
      board.changes->announce();
    }
  }
  line.highWater = std::max(line.highWater, ready);
  const uint32_t threshold = std::max<uint32_t>(1, storedSetting(board, kInterruptEventNumber));
  if (!line.raised && interruptsEnabled(board) && ready >= threshold) {
    line.raised = true;
    line.highWater = ready;
    raiseInterrupts(board, 1);
  }
}

void notifyEventsProduced(Board& board)
{
  raiseDueInterrupt(board);
  if (board.changes) {
    board.changes->announce();
  }
}

namespace {

// Events are produced when a board is looked at. A wait looks again at the
// free-running trigger's next event when producing it could raise the
// board's interrupt, but at most once a millisecond, so a fast trigger does
// not make it spin; other changes notify it.
constexpr std::chrono::milliseconds kLookSpacing(1);

BoardClock::time_point nextLook(const Board& board)
{
  if (board.eventInterrupt.raised || !interruptsEnabled(board)) {
    return BoardClock::time_point::max();
  }
  return std::max(board.nextEventAt(), BoardClock::now() + kLookSpacing);
}

// Waits, with the call's lock given up, until done() holds or until the
// time-out; on the way, the boards that look() names catch up with their
// free-running triggers. The change count is noted before each look, so a
// change made after it ends the wait at once. Answers whether done() held.
template <typename Look, typename Done>
bool waitUntil(Call& call, std::chrono::milliseconds timeout, Look look, Done done)
{
  const BoardClock::time_point deadline = BoardClock::now() + timeout;
  for (;;) {
    const uint64_t seen = call.state.changed.count();
    BoardClock::time_point wake = deadline;
    look([&](Board& board) {
      board.eventsReady();
      wake = std::min(wake, nextLook(board));
    });
    if (done()) {
      return true;
    }
    if (BoardClock::now() >= deadline) {
      return false;
    }
    call.lock.unlock();
    call.state.changed.waitAfter(seen, wake);
    call.lock.lock();
  }
}

// Runs under the board's own lock.
int32_t irqWait(Call& call)
{
  Board& board = *call.board;
  const bool woken = waitUntil(
    call, timeout(call, 1),
    [&](auto catchUp) {
      if (!board.closed) {
        catchUp(board);
      }
    },
    [&] { return board.closed || board.interrupts.board > 0; });
  if (board.closed) {
    return VELK_InvalidHandle;
  }
  if (!woken) {
    return VELK_Timeout;
  }
  --board.interrupts.board;
  return VELK_Success;
}

int32_t vmeIrqWait(Call& call)
{
  const Address bus{static_cast<int32_t>(call.arg(0).value()), static_cast<int32_t>(call.arg(1).value()),
                    static_cast<int32_t>(call.arg(2).value()), 0};
  if (!validLinkType(bus.linkType)) {
    return VELK_InvalidLinkType;
  }
  State& state = call.state;
  Board* board = nullptr;
  const bool woken = waitUntil(
    call, timeout(call, 4),
    [&](auto catchUp) {
      for (const auto& entry : state.boards) {
        if (entry.second->address.sameBus(bus.linkType, bus.link, bus.node)) {
          std::lock_guard<std::mutex> guard(entry.second->mutex);
          catchUp(*entry.second);
        }
      }
    },
    [&] {
      board = requester(state, bus, call.word(3), &PendingInterrupts::vmeNotices, true);
      return board != nullptr;
    });
  if (!woken) {
    return VELK_Timeout;
  }
  call.arg(5).put(static_cast<uint32_t>(board->handle));
  return VELK_Success;
}

int32_t checkVmeIpl(Call& call)
{
  uint32_t levels = 0;
  for (uint32_t level = 0; level < kLevels; ++level) {
    if (requester(call.state, call.board->address, 1u << level, &PendingInterrupts::vmeRequests, false)) {
      levels |= 1u << level;
    }
  }
  call.arg(1).put(levels);
  return VELK_Success;
}

int32_t vmeIack(Call& call)
{
  const uint32_t level = call.word(1);
  if (level >= kLevels) {
    return VELK_InterruptLevelNotAllowed;
  }
  Board* board = requester(call.state, call.board->address, 1u << level, &PendingInterrupts::vmeRequests, true);
  if (!board) {
    return VELK_CommunicationError;
  }
  std::lock_guard<std::mutex> guard(board->mutex);
  call.arg(2).put(storedSetting(*board, kInterruptStatusId));
  return VELK_Success;
}

}

void addInterruptOperations(OperationTable& table)
{
  table.insert({
    {"VELK_DGTZ_IRQWait", {Target::Board, 2, irqWait}},
    {"VELK_DGTZ_VMEIRQWait", {Target::None, 6, vmeIrqWait}},
    {"VELK_DGTZ_CheckVmeIPL", {Target::BoardOnBus, 2, checkVmeIpl}},
    {"VELK_DGTZ_VMEIack", {Target::BoardOnBus, 3, vmeIack}},
  });
}

}

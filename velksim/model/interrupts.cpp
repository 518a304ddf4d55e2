// Interrupt operations and the rule by which a board interrupts. A board
// raises its interrupt when it has enough events ready (raiseDueInterrupt),
// and the control interface raises interrupts on command. Each one lets one
// VELK_DGTZ_IRQWait of its board and one VELK_DGTZ_VMEIRQWait on its bus
// succeed, and stays requested at the board's configured interrupt level
// until a VELK_DGTZ_VMEIack of that level. The waits block on the state's
// condition variable, giving the lock up, until an interrupt or their time-out.
#include <algorithm>
#include <chrono>
#include "settings.h"
#include "state.h"

namespace velksim {

namespace {

constexpr uint32_t kLevels = 8;

uint32_t levelBit(const Board& board)
{
  const uint32_t level = storedSetting(board, "interruptLevel");
  return level < kLevels ? 1u << level : 0;
}

// The first board on the bus with a pending interrupt of the given counter
// at one of the levels.
Board* requester(const State& state, const Address& bus, uint32_t levels, uint32_t PendingInterrupts::*pending)
{
  for (const auto& entry : state.boards) {
    Board& board = *entry.second;
    if (board.address.sameBus(bus.linkType, bus.link, bus.node) && board.interrupts.*pending > 0 &&
        (levelBit(board) & levels) != 0) {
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

void raiseInterrupts(State& state, Board& board, uint32_t count)
{
  board.interrupts.board += count;
  board.interrupts.vmeNotices += count;
  board.interrupts.vmeRequests += count;
  state.changed.notify_all();
}

void raiseDueInterrupt(State& state, Board& board)
{
  EventInterrupt& line = board.eventInterrupt;
  const uint32_t ready = board.eventsReady();
  if (line.raised && ready < line.highWater) {
    line.raised = false;
  }
  line.highWater = std::max(line.highWater, ready);
  const uint32_t threshold = std::max<uint32_t>(1, storedSetting(board, "interruptEventNumber"));
  if (!line.raised && storedSetting(board, "interruptState") == 1 && ready >= threshold) {
    line.raised = true;
    line.highWater = ready;
    raiseInterrupts(state, board, 1);
  }
}

namespace {

int32_t irqWait(Call& call)
{
  const int32_t handle = call.handle();
  State& state = call.state;
  const bool woken = state.changed.wait_for(call.lock, timeout(call, 1), [&] {
    Board* board = state.find(handle);
    return !board || board->interrupts.board > 0;
  });
  Board* board = state.find(handle);
  if (!board) {
    return VELK_InvalidHandle;
  }
  if (!woken) {
    return VELK_Timeout;
  }
  --board->interrupts.board;
  return VELK_Success;
}

int32_t vmeIrqWait(Call& call)
{
  const Address bus{static_cast<int32_t>(call.arg(0).value()), static_cast<int32_t>(call.arg(1).value()),
                    static_cast<int32_t>(call.arg(2).value()), 0};
  if (!validLinkType(bus.linkType)) {
    return VELK_InvalidLinkType;
  }
  Board* board = nullptr;
  const bool woken = call.state.changed.wait_for(call.lock, timeout(call, 4), [&] {
    board = requester(call.state, bus, call.word(3), &PendingInterrupts::vmeNotices);
    return board != nullptr;
  });
  if (!woken) {
    return VELK_Timeout;
  }
  --board->interrupts.vmeNotices;
  call.arg(5).put(static_cast<uint32_t>(board->handle));
  return VELK_Success;
}

int32_t checkVmeIpl(Call& call)
{
  uint32_t levels = 0;
  for (uint32_t level = 0; level < kLevels; ++level) {
    if (requester(call.state, call.board->address, 1u << level, &PendingInterrupts::vmeRequests)) {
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
  Board* board = requester(call.state, call.board->address, 1u << level, &PendingInterrupts::vmeRequests);
  if (!board) {
    return VELK_CommunicationError;
  }
  --board->interrupts.vmeRequests;
  call.arg(2).put(storedSetting(*board, "interruptStatusId"));
  return VELK_Success;
}

}

void addInterruptOperations(OperationTable& table)
{
  table.insert({
    {"VELK_DGTZ_IRQWait", {Target::Board, 2, irqWait}},
    {"VELK_DGTZ_VMEIRQWait", {Target::None, 6, vmeIrqWait}},
    {"VELK_DGTZ_CheckVmeIPL", {Target::Board, 2, checkVmeIpl}},
    {"VELK_DGTZ_VMEIack", {Target::Board, 3, vmeIack}},
  });
}

}

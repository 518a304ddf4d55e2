// The generic path of every library call: log, fault, checks, work.
#include "velksim/model/simulator.h"
#include <algorithm>
#include <new>
#include <string_view>
#include <unordered_map>

namespace velksim {

namespace {

// The operation table's row of the name, found by a hash of the name rather
// than by comparing it with the names of the ordered table; null when the
// table has no such operation.
const OperationTable::value_type* findOperation(const char* name)
{
  // Never destroyed, like the table it points into.
  static const auto& index = *[] {
    auto* rows = new std::unordered_map<std::string_view, const OperationTable::value_type*>;
    for (const auto& row : operations()) {
      rows->emplace(row.first, &row);
    }
    return rows;
  }();
  const auto found = index.find(name);
  return found == index.end() ? nullptr : found->second;
}

}

State::State() : profile(&defaultProfile()) {}

std::shared_ptr<Board> State::find(int32_t handle) const
{
  auto it = boards.find(handle);
  return it == boards.end() ? nullptr : it->second;
}

void State::closeAll()
{
  for (const auto& entry : boards) {
    std::lock_guard<std::mutex> guard(entry.second->mutex);
    entry.second->closed = true;
  }
  boards.clear();
  changed.announce();
}

uint64_t Changes::count()
{
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_count;
}

void Changes::announce()
{
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_count;
  }
  m_changed.notify_all();
}

void Changes::waitAfter(uint64_t seen, std::chrono::steady_clock::time_point until)
{
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait_until(lock, until, [&] { return m_count != seen; });
}

Simulator& Simulator::instance()
{
  static Simulator* simulator = new Simulator;
  return *simulator;
}

// The table lock is held only to take an armed fault and find the board:
// the operation's row is found and the call logged before.
int32_t Simulator::invoke(const char* operation, std::initializer_list<Arg> args)
{
  const OperationTable::value_type* row = findOperation(operation);
  m_journal.record(row ? &row->first : nullptr, operation, args);
  std::unique_lock<std::mutex> tableLock(m_mutex);
  int32_t code = VELK_Success;
  try {
    // Faults are armed only for operations of the table.
    if (row && m_journal.takeFault(row->first, code)) {
      return code;
    }
    if (!row || row->second.arity != args.size()) {
      return VELK_NotYetImplemented;
    }
    return run(row->second, args, tableLock);
  } catch (const std::bad_alloc&) {
    // A huge event the settings asked for: nothing may escape into C callers.
    return VELK_OutOfMemory;
  }
}

// Finds the operation's board, then runs it under the board's own lock
// (giving the table's up first) or, for the operations that reach other
// boards or the table, under the table's.
int32_t Simulator::run(const Operation& operation, std::initializer_list<Arg> args,
                       std::unique_lock<std::mutex>& tableLock)
{
  if (operation.target == Target::None) {
    return runOnBoard(operation, nullptr, args, tableLock);
  }
  // Held until the call ends, so that a close in another thread cannot free
  // the board under it.
  const std::shared_ptr<Board> board = m_state.find(static_cast<int32_t>(args.begin()->value()));
  if (!board) {
    return VELK_InvalidHandle;
  }
  if (operation.target == Target::BoardOnBus) {
    return runOnBoard(operation, board.get(), args, tableLock);
  }
  tableLock.unlock();
  std::unique_lock<std::mutex> boardLock(board->mutex);
  return board->closed ? VELK_InvalidHandle : runOnBoard(operation, board.get(), args, boardLock);
}

namespace {

// Runs step on the board: directly when the board's lock is the one held,
// else under the board's lock.
template <typename Step> void onBoard(Board& board, bool boardLockHeld, Step step)
{
  if (boardLockHeld) {
    step(board);
  } else {
    std::lock_guard<std::mutex> guard(board.mutex);
    step(board);
  }
}

}

int32_t Simulator::runOnBoard(const Operation& operation, Board* board, std::initializer_list<Arg> args,
                              std::unique_lock<std::mutex>& lock)
{
  const bool boardLockHeld = operation.target == Target::Board;
  if (board) {
    // Events the free-running trigger produced so far belong to the settings
    // before this call.
    onBoard(*board, boardLockHeld, produceDueEvents);
  }
  if (std::any_of(args.begin(), args.end(), [](const Arg& arg) { return arg.isPointer() && arg.isNull(); })) {
    return VELK_InvalidParameter;
  }
  Call call{m_state, board, args.begin(), args.size(), lock};
  const int32_t code = operation.run(call);
  if (board) {
    // Whatever the operation changed on its board (interrupt configuration,
    // ready events) may make the board's interrupt due.
    onBoard(*board, boardLockHeld, [](Board& changed) {
      if (!changed.closed) {
        raiseDueInterrupt(changed);
      }
    });
  }
  return code;
}

int32_t invoke(const char* operation, std::initializer_list<Arg> args)
{
  return Simulator::instance().invoke(operation, args);
}

}

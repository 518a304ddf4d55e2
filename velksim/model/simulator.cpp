// The generic path of every library call: log, fault, checks, work.
#include "velksim/model/simulator.h"
#include <algorithm>
#include <new>

namespace velksim {

namespace {

constexpr size_t kMaxLoggedCalls = 100000;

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

LoggedCall Journal::describe(const char* operation, std::initializer_list<Arg> args)
{
  LoggedCall call{operation, {}};
  for (const Arg& arg : args) {
    call.arguments.push_back(arg.text());
  }
  return call;
}

void Journal::record(LoggedCall call)
{
  if (calls.size() == kMaxLoggedCalls) {
    calls.pop_front();
  }
  calls.push_back(std::move(call));
}

bool Journal::takeFault(const std::string& operation, int32_t& code)
{
  auto it = faults.find(operation);
  if (it == faults.end()) {
    return false;
  }
  code = it->second.code;
  if (it->second.calls != kUntilCleared && --it->second.calls == 0) {
    faults.erase(it);
  }
  return true;
}

Simulator& Simulator::instance()
{
  static Simulator* simulator = new Simulator;
  return *simulator;
}

// The table lock is held only to log the call, take an armed fault and find
// the board: what can be made without it (the logged text, the operation's
// row) is made before.
int32_t Simulator::invoke(const char* operation, std::initializer_list<Arg> args)
{
  LoggedCall logged = Journal::describe(operation, args);
  auto it = operations().find(logged.operation);
  std::unique_lock<std::mutex> tableLock(m_mutex);
  m_journal.record(std::move(logged));
  int32_t code = VELK_Success;
  try {
    // Faults are armed only for operations of the table.
    if (it != operations().end() && m_journal.takeFault(it->first, code)) {
      return code;
    }
    if (it == operations().end() || it->second.arity != args.size()) {
      return VELK_NotYetImplemented;
    }
    return run(it->second, args, tableLock);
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

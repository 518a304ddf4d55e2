// The generic path of every library call: log, fault, checks, work.
#include "simulator.h"
#include <algorithm>
#include <new>

namespace velksim {

namespace {

constexpr size_t kMaxLoggedCalls = 100000;

}

State::State() : profile(&defaultProfile()) {}

Board* State::find(int32_t handle) const
{
  auto it = boards.find(handle);
  return it == boards.end() ? nullptr : it->second.get();
}

void State::closeAll()
{
  boards.clear();
  changed.notify_all();
}

void Journal::record(const char* operation, std::initializer_list<Arg> args)
{
  if (calls.size() == kMaxLoggedCalls) {
    calls.pop_front();
  }
  LoggedCall call{operation, {}};
  for (const Arg& arg : args) {
    call.arguments.push_back(arg.text());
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

int32_t Simulator::invoke(const char* operation, std::initializer_list<Arg> args)
{
  std::unique_lock<std::mutex> lock(m_mutex);
  m_journal.record(operation, args);
  int32_t code = VELK_Success;
  try {
    return m_journal.takeFault(operation, code) ? code : run(operation, args, lock);
  } catch (const std::bad_alloc&) {
    // A huge event the settings asked for: nothing may escape into C callers.
    return VELK_OutOfMemory;
  }
}

int32_t Simulator::run(const std::string& name, std::initializer_list<Arg> args, std::unique_lock<std::mutex>& lock)
{
  auto it = operations().find(name);
  if (it == operations().end() || it->second.arity != args.size()) {
    return VELK_NotYetImplemented;
  }
  const Operation& operation = it->second;
  Board* board = operation.target == Target::Board ? m_state.find(static_cast<int32_t>(args.begin()->value()))
                                                   : nullptr;
  if (operation.target == Target::Board && !board) {
    return VELK_InvalidHandle;
  }
  if (board) {
    // Events the free-running trigger produced so far belong to the settings
    // before this call.
    produceDueEvents(*board);
  }
  if (std::any_of(args.begin(), args.end(), [](const Arg& arg) { return arg.isPointer() && arg.isNull(); })) {
    return VELK_InvalidParameter;
  }
  Call call{m_state, board, args.begin(), args.size(), lock};
  const int32_t code = operation.run(call);
  afterBoardOperation(operation, args);
  return code;
}

// Whatever an operation changed on its board (interrupt configuration, ready
// events) may make the board's interrupt due.
void Simulator::afterBoardOperation(const Operation& operation, std::initializer_list<Arg> args)
{
  if (operation.target != Target::Board) {
    return;
  }
  if (Board* board = m_state.find(static_cast<int32_t>(args.begin()->value()))) {
    raiseDueInterrupt(*board);
  }
}

int32_t invoke(const char* operation, std::initializer_list<Arg> args)
{
  return Simulator::instance().invoke(operation, args);
}

}

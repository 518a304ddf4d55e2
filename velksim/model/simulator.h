// The process's one simulator: the board table, the call log and the armed
// faults behind the table lock, each board's state behind its own lock, and
// the generic path every library call takes through them.
#ifndef VELKSIM_SIMULATOR_H
#define VELKSIM_SIMULATOR_H

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include "velksim/model/state.h"
#include "velksim/model/velksimcontrol.h"

namespace velksim {

// The call log (the most recent calls, oldest first) and the armed faults.
struct Journal {
  // The call as the log shows it; made before the lock is taken.
  static LoggedCall describe(const char* operation, std::initializer_list<Arg> args);
  void record(LoggedCall call);
  // True, with the code, when a fault is armed for the operation; counts
  // one call of it.
  bool takeFault(const std::string& operation, int32_t& code);

  std::deque<LoggedCall> calls;
  std::map<std::string, Fault> faults;
};

class Simulator
{
public:
  // Never destroyed, so a wait still blocked in another thread at process
  // exit does not meet a destroyed lock.
  static Simulator& instance();

  int32_t invoke(const char* operation, std::initializer_list<Arg> args);

  // Runs work with the table lock held, on the state and the journal; work
  // takes a board's own lock before it touches the board's state.
  template <typename Work> auto locked(Work work)
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    return work(m_state, m_journal);
  }

private:
  Simulator() = default;
  int32_t run(const Operation& operation, std::initializer_list<Arg> args, std::unique_lock<std::mutex>& tableLock);
  int32_t runOnBoard(const Operation& operation, Board* board, std::initializer_list<Arg> args,
                     std::unique_lock<std::mutex>& lock);

  // The table lock: the board table, the journal and the profile.
  std::mutex m_mutex;
  State m_state;
  Journal m_journal;
};

}

#endif

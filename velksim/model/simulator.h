// The process's one simulator: the board table, the call log and the armed
// faults behind the table lock, each board's state behind its own lock, and
// the generic path every library call takes through them.
#ifndef VELKSIM_SIMULATOR_H
#define VELKSIM_SIMULATOR_H

#include <mutex>
#include "velksim/model/journal.h"
#include "velksim/model/state.h"

namespace velksim {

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

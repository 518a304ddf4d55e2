// The simulated boards as the operations see them, and the shape of an
// operation: what it needs resolved before it runs, and its handler.
#ifndef VELKSIM_STATE_H
#define VELKSIM_STATE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include "velksim/model/board.h"
#include "velksim/model/readout.h"
#include "velksim/model/velksimcall.h"

namespace velksim {

// Link types 0 to 5: usb, optical and the four usb-to-optical bridges.
inline bool validLinkType(int64_t type)
{
  return type >= VELK_LinkUSB && type <= VELK_LinkUSBBridge;
}

// A count of changes that waits watch: a waiter notes the count, looks at
// the boards (under their locks), and then waits for the count to move, so a
// change made between its look and its wait still wakes it. Its mutex is
// taken last, after any board's or the table's.
class Changes
{
public:
  uint64_t count();
  void announce();
  // Waits until the count differs from seen, or until the time given.
  void waitAfter(uint64_t seen, std::chrono::steady_clock::time_point until);

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  uint64_t m_count = 0;
};

// The board table and what all boards share. The table (boards, profile,
// nextHandle) is guarded by the simulator's table lock; each board's model
// state by the board's own mutex; the readout memory and the change count
// guard themselves.
struct State {
  State();
  std::shared_ptr<Board> find(int32_t handle) const;
  // Closes every board: each is marked closed under its own lock.
  void closeAll();

  const Profile* profile;
  std::map<int32_t, std::shared_ptr<Board>> boards;
  int32_t nextHandle = 0;
  ReadoutMemory memory;
  // Announced whenever an interrupt is raised, a board produces events or a
  // board goes away.
  Changes changed;
};

// One call being run: its arguments, its board (when it names one) and the
// held lock: the board's for operations on one board, the table's for the
// others. The interrupt waits release it while they wait; a transfer
// releases it while it writes the events it took.
struct Call {
  const Arg& arg(size_t i) const { return args[i]; }
  int32_t handle() const { return static_cast<int32_t>(args[0].value()); }
  uint32_t word(size_t i) const { return static_cast<uint32_t>(args[i].value()); }

  State& state;
  Board* board;
  const Arg* args;
  size_t count;
  std::unique_lock<std::mutex>& lock;
};

// Board: the first argument is a board handle that must be open; the
// operation works on that board alone and runs under its lock only.
// BoardOnBus: the same handle, but the operation also reaches the other
// boards (on its bus, or the table); it runs under the table's lock and
// takes each board's lock while it looks at that board.
// None: the operation names no board; it runs under the table's lock.
enum class Target { Board, BoardOnBus, None };

struct Operation {
  Target target;
  size_t arity;
  std::function<int32_t(Call&)> run;
};
typedef std::map<std::string, Operation> OperationTable;

// Raises count interrupts of the board: for its IRQ waits, for VME waits at
// its configured level, and as requests at that level until acknowledged.
void raiseInterrupts(Board& board, uint32_t count);
// Raises the board's own interrupt when it is due: the board acquires, its
// configuration enables interrupts, at least the configured event number of
// events are ready (at least one), and it has not raised since the number of
// ready events last went down (a readout).
void raiseDueInterrupt(Board& board);

const OperationTable& operations();
void addBoardOperations(OperationTable& table);
void addSettingOperations(OperationTable& table);
void addInterruptOperations(OperationTable& table);
void addReadoutOperations(OperationTable& table);

}

#endif

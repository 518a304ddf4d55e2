// The simulated boards as the operations see them, and the shape of an
// operation: what it needs resolved before it runs, and its handler.
#ifndef VELKSIM_STATE_H
#define VELKSIM_STATE_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include "board.h"
#include "readout.h"
#include "velksimcall.h"

namespace velksim {

// Link types 0 to 5: usb, optical and the four usb-to-optical bridges.
inline bool validLinkType(int64_t type)
{
  return type >= VELK_LinkUSB && type <= VELK_LinkUSBBridge;
}

// Everything the operations change; guarded by the simulator's one lock.
struct State {
  State();
  Board* find(int32_t handle) const;
  void closeAll();

  const Profile* profile;
  std::map<int32_t, std::unique_ptr<Board>> boards;
  int32_t nextHandle = 0;
  ReadoutMemory memory;
  // Signalled whenever an interrupt is raised, a board produces events or a
  // board goes away.
  std::condition_variable changed;
};

// One call being run: its arguments, its board (when it names one) and the
// held lock, which the interrupt waits release while they wait.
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

// Board: the first argument is a board handle that must be open.
// None: the operation names no board.
enum class Target { Board, None };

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

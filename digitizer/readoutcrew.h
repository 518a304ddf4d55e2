// ReadoutCrew: the process's readout crew, the threads that decode and
// correct xx316 events for the readouts of every interpreter in the process,
// and ReadoutCrewHold, a digitizer command's hold on it.
//
// Who owns what:
// - The process has at most one ReadoutCrew at a time: a WorkerPool and
//   each of its threads' decoding scratch. It is made at the first readout
//   that asks for it (its threads start at its first job), shared by every
//   interpreter's readouts, and ended (its threads joined) when the last
//   ReadoutCrewHold ends (with its command or interpreter), or at exit; a
//   later readout makes a new one, except after exit has begun.
// - A readout holds the crew by shared ownership for the whole call, so an
//   ended crew stays whole under it; its pool then refuses jobs, and the
//   readout's own thread runs them.
//
// Which thread touches what:
// - The crew's threads run jobs that touch no Tcl; each uses only its own
//   scratch.
// - The exit handler and the holds' destructors touch only the process-wide
//   state, behind its own mutex: never an interpreter's tables.
#ifndef DIGITIZER_READOUTCREW_H
#define DIGITIZER_READOUTCREW_H

#include <cstddef>
#include <memory>
#include <vector>
#include "tclencap/tclcompat.h"
#include "workers/workerpool.h"
#include "x316/x316event.h"

class ReadoutCrew
{
public:
  explicit ReadoutCrew(std::size_t threads);

  WorkerPool& pool() { return m_Pool; }
  // Worker w's decoding scratch, made at its first use by that worker.
  // Throws what newX316Event throws.
  X316Event& eventOf(std::size_t worker);

private:
  WorkerPool m_Pool;
  std::vector<std::unique_ptr<X316Event>> m_Events;
};

// The threads a crew has: as many as the processors the process may use
// (usableCpus(): its affinity mask and its control group's quota), since
// the readout's own thread spends much of its time building Tcl values
// (it decodes only what no worker has begun), and at most
// kMaxReadoutThreads; 0 on a single processor, where readouts run on their
// own thread alone. The environment variable ACQBRIDGE_READOUT_THREADS, a
// count from 0 (no crew) to kMostReadoutThreads, sets it instead. Looked up
// at every readout that would use the crew: the affinity mask each time,
// the quota at most once a second.
constexpr std::size_t kMaxReadoutThreads = 4;
constexpr std::size_t kMostReadoutThreads = 64;
constexpr const char* kReadoutThreadsVariable = "ACQBRIDGE_READOUT_THREADS";
std::size_t readoutThreads();

// The process's crew, made if there is none or if its size is no longer
// readoutThreads() (the old crew ends once its last readout lets it go);
// null when exit has begun, when no ReadoutCrewHold exists,
// or when readoutThreads() is 0.
std::shared_ptr<ReadoutCrew> readoutCrew();

// A digitizer command's hold on the crew: the crew ends when the last hold
// is destroyed.
class ReadoutCrewHold
{
public:
  ReadoutCrewHold();
  ~ReadoutCrewHold();
  ReadoutCrewHold(const ReadoutCrewHold&) = delete;
  ReadoutCrewHold& operator=(const ReadoutCrewHold&) = delete;
};

// The X316Event a decoding works in, newly made; a scratch that cannot be
// had fails as an event that cannot be decoded.
std::unique_ptr<X316Event> newX316Event();

#endif

// The correction tables of the "xx316" boards a script has read from, one
// entry per library handle, kept until the board is closed. The first
// request for a board reads every group's table from its calibration flash;
// each group's table is kept on its own, so a group whose flash cannot be
// read leaves the others usable. A missing table is read again only when
// asked for, and at most once per interval the caller gives, so a board
// with an unreadable group does not pay for the attempt on every readout.
//
// An entry never changes once handed out: a table read later goes into a
// new entry that replaces it. A readout holds its entry by shared
// ownership, so neither a later load nor a script that closes the board
// while the readout services events takes the tables from under it (or
// from the readout threads that correct with them).
//
// Used on the interpreter's thread only.
#ifndef DIGITIZER_CORRECTIONCACHE_H
#define DIGITIZER_CORRECTIONCACHE_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include "x316/x316correction.h"
#include "x316/x316flash.h"

struct CorrectionEntry
{
  // Selects the sampling period; the boards know one, 0.
  uint32_t frequencyIndex = 0;
  // Position g is group g's table, null while it could not be read.
  GroupTables tables;

  // Group's table, or null when it has none.
  const CorrectionTable* tableOf(std::size_t group) const
  {
    return group < tables.size() ? tables[group].get() : nullptr;
  }
  // The groups without a table: bit g for group g.
  uint32_t missingGroups() const;
};

class CorrectionCache
{
public:
  typedef std::chrono::steady_clock Clock;

  // The board's entry; the first request for a handle reads the tables of
  // every group through the communication library (a group whose table
  // cannot be read, as a register call failed or the flash stayed busy, is
  // missing from it).
  std::shared_ptr<const CorrectionEntry> entryFor(int32_t handle);
  // The board's entry after reading again the missing tables of the groups
  // in `groups` (bit g for group g), when `interval` has passed since its
  // last read of missing tables; before then, the entry as it is.
  std::shared_ptr<const CorrectionEntry> retry(int32_t handle, uint32_t groups, Clock::duration interval);
  // Whether the board has its entry.
  bool holds(int32_t handle) const { return m_Boards.count(handle) != 0; }
  // Forgets the board's entry, if it has one.
  void discard(int32_t handle);

private:
  struct Board
  {
    std::shared_ptr<const CorrectionEntry> entry;
    Clock::time_point lastLoad;
  };
  // Reads the tables of groups into a new entry that keeps the board's others.
  static void load(int32_t handle, uint32_t groups, Board& board);

  std::map<int32_t, Board> m_Boards;
};

#endif

// The correction tables of the "xx316" boards a script has read from, one
// entry per library handle: loaded from the board's calibration flash at its
// first readout, kept until the board is closed. Only a complete set (every
// group's table) is kept: a load that fails keeps nothing, so the next
// request reads the flash again. A readout holds its entry by shared
// ownership, so a script that closes the board while the readout services
// events does not take the tables from under it.
#ifndef DIGITIZER_CORRECTIONCACHE_H
#define DIGITIZER_CORRECTIONCACHE_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include "x316correction.h"

struct CorrectionEntry
{
  // Selects the sampling period; the boards know one, 0.
  uint32_t frequencyIndex = 0;
  // Position g is group g's table; an entry the cache hands out has all
  // kX316Groups of them.
  std::vector<std::shared_ptr<const CorrectionTable>> tables;

  // Group's table, or null past the last group.
  const CorrectionTable* tableOf(std::size_t group) const
  {
    return group < tables.size() ? tables[group].get() : nullptr;
  }
};

class CorrectionCache
{
public:
  // The board's entry; a request for a handle without one reads its tables
  // through the communication library. Null when a table could not be read
  // (a register call failed, or the flash stayed busy); nothing is kept then.
  std::shared_ptr<const CorrectionEntry> entryFor(int32_t handle);
  // Whether the board has its entry.
  bool holds(int32_t handle) const { return m_Entries.count(handle) != 0; }
  // Forgets the board's entry, if it has one.
  void discard(int32_t handle);

private:
  std::map<int32_t, std::shared_ptr<const CorrectionEntry>> m_Entries;
};

#endif

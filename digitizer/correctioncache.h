// The correction tables of the "xx316" boards a script has read from, one
// entry per library handle: loaded from the board's calibration flash at its
// first readout, kept until the board is closed. A readout holds its entry
// by shared ownership, so a script that closes the board while the readout
// services events does not take the tables from under it.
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
  // Position g is group g's table; the list ends at the first group whose
  // table could not be read.
  std::vector<std::shared_ptr<const CorrectionTable>> tables;

  // Group's table, or null when it did not load.
  const CorrectionTable* tableOf(std::size_t group) const
  {
    return group < tables.size() ? tables[group].get() : nullptr;
  }
};

class CorrectionCache
{
public:
  // The board's entry; the first request for a handle reads its tables
  // through the communication library.
  std::shared_ptr<const CorrectionEntry> entryFor(int32_t handle);
  // Forgets the board's entry, if it has one.
  void discard(int32_t handle);

private:
  std::map<int32_t, std::shared_ptr<const CorrectionEntry>> m_Entries;
};

#endif

// The correction cache: each board's tables, loaded group by group from its
// flash through the communication library's registers.
#include "digitizer/correctioncache.h"

#include "boardlibrary/registeraccess.h"

namespace {

// One bit for each group, bit g for group g: shifting 1 by the count and subtracting 1 sets every
// lower bit, so four groups would give 15.
constexpr uint32_t kAllGroups = (1u << kX316Groups) - 1;

}

uint32_t CorrectionEntry::missingGroups() const
{
  uint32_t missing = 0;
  for (std::size_t g = 0; g < tables.size(); ++g) {
    if (!tables[g]) {
      missing |= 1u << g;
    }
  }
  return missing;
}

void CorrectionCache::load(int32_t handle, uint32_t groups, Board& board)
{
  auto entry =
    board.entry ? std::make_shared<CorrectionEntry>(*board.entry) : std::make_shared<CorrectionEntry>();
  CommRegisters registers(handle);
  const GroupTables loaded = loadCorrectionTables(registers, groups);
  // A group that could not be read comes back null and is passed over, so it never overwrites a
  // table already held.
  for (std::size_t g = 0; g < kX316Groups; ++g) {
    if (loaded[g]) {
      entry->tables[g] = loaded[g];
    }
  }
  board.entry = std::move(entry);
  // Stamped after the read even when no table was gained, so a failed attempt also starts the wait
  // that retry measures.
  board.lastLoad = Clock::now();
}

std::shared_ptr<const CorrectionEntry> CorrectionCache::entryFor(int32_t handle)
{
  Board& board = m_Boards[handle];
  if (!board.entry) {
    load(handle, kAllGroups, board);
  }
  return board.entry;
}

std::shared_ptr<const CorrectionEntry> CorrectionCache::retry(int32_t handle, uint32_t groups,
                                                              Clock::duration interval)
{
  // Guarantees a non-null entry for the dereference below.
  entryFor(handle);
  Board& board = m_Boards[handle];
  // With groups 0110 and missing 0100, only 0100 is read again.
  const uint32_t wanted = groups & board.entry->missingGroups();
  if (wanted != 0 && Clock::now() - board.lastLoad >= interval) {
    load(handle, wanted, board);
  }
  return board.entry;
}

void CorrectionCache::discard(int32_t handle)
{
  m_Boards.erase(handle);
}

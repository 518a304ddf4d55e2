// The correction cache: each board's tables, loaded once from its flash
// through the communication library's registers.
#include "correctioncache.h"

#include "registeraccess.h"
#include "x316flash.h"

std::shared_ptr<const CorrectionEntry> CorrectionCache::entryFor(int32_t handle)
{
  auto known = m_Entries.find(handle);
  if (known != m_Entries.end()) {
    return known->second;
  }
  auto entry = std::make_shared<CorrectionEntry>();
  CommRegisters registers(handle);
  entry->tables = loadCorrectionTables(registers);
  if (entry->tables.size() != kX316Groups) {
    return nullptr;
  }
  m_Entries[handle] = entry;
  return entry;
}

void CorrectionCache::discard(int32_t handle)
{
  m_Entries.erase(handle);
}

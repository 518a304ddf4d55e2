// The correction cache and the flash registers of a board as the
// communication library reaches them.
#include "correctioncache.h"

#include "VELKComm.h"
#include "x316flash.h"

namespace {

class CommRegisters : public FlashRegisters
{
public:
  explicit CommRegisters(int32_t handle) : m_Handle(handle) {}

  bool read(uint32_t address, uint32_t& value) override
  {
    return VELK_Comm_RegRead(m_Handle, address, &value) == 0;
  }

  bool write(uint32_t address, uint32_t value) override
  {
    return VELK_Comm_RegWrite(m_Handle, address, value) == 0;
  }

  // The per-read codes are not examined: the call's own code decides.
  bool readList(const uint32_t* addresses, int32_t count, uint32_t* values) override
  {
    m_Status.assign(static_cast<std::size_t>(count), 0);
    return VELK_Comm_RegReadList(m_Handle, addresses, count, values, m_Status.data()) == 0;
  }

private:
  int32_t m_Handle;
  std::vector<int32_t> m_Status;
};

}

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

// The registers of a board as the communication library reaches them.
#include "boardlibrary/registeraccess.h"

#include "VELKComm.h"

bool CommRegisters::read(uint32_t address, uint32_t& value)
{
  return VELK_Comm_RegRead(m_Handle, address, &value) == 0;
}

bool CommRegisters::write(uint32_t address, uint32_t value)
{
  return VELK_Comm_RegWrite(m_Handle, address, value) == 0;
}

bool CommRegisters::readList(const uint32_t* addresses, int32_t count, uint32_t* values)
{
  m_Status.assign(static_cast<std::size_t>(count), 0);
  return VELK_Comm_RegReadList(m_Handle, addresses, count, values, m_Status.data()) == 0;
}

// Register access of one board: CommRegisters binds the xx316 flash
// loader's register seam (FlashRegisters, flashregisters.h) to the
// communication library. An object is used on one thread; each call answers
// whether it succeeded and throws nothing.
#ifndef BOARDLIBRARY_REGISTERACCESS_H
#define BOARDLIBRARY_REGISTERACCESS_H

#include <cstdint>
#include <vector>
#include "x316/flashregisters.h"

// The registers of the board opened as handle, through VELK_Comm_RegRead,
// VELK_Comm_RegWrite and VELK_Comm_RegReadList.
class CommRegisters : public FlashRegisters
{
public:
  explicit CommRegisters(int32_t handle) : m_Handle(handle) {}

  bool read(uint32_t address, uint32_t& value) override;
  bool write(uint32_t address, uint32_t value) override;
  // The per-read codes are not examined: the call's own code decides.
  bool readList(const uint32_t* addresses, int32_t count, uint32_t* values) override;

private:
  int32_t m_Handle;
  std::vector<int32_t> m_Status;
};

#endif

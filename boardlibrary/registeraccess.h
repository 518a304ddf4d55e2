// Register access of one board. FlashRegisters is the seam that pure code
// (the xx316 flash loader) reads registers through: it knows neither the
// library nor Tcl. CommRegisters binds it to the communication library;
// tests and fuzzers bind it to registers of their own. An object is used on
// one thread; each call answers whether it succeeded and throws nothing.
#ifndef BOARDLIBRARY_REGISTERACCESS_H
#define BOARDLIBRARY_REGISTERACCESS_H

#include <cstdint>
#include <vector>

class FlashRegisters
{
public:
  virtual ~FlashRegisters() = default;
  virtual bool read(uint32_t address, uint32_t& value) = 0;
  virtual bool write(uint32_t address, uint32_t value) = 0;
  // Reads count registers in one list read.
  virtual bool readList(const uint32_t* addresses, int32_t count, uint32_t* values) = 0;
};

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

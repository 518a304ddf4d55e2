// FlashRegisters: the seam the xx316 flash loader reads a board's registers
// through. It knows neither the board library nor Tcl: the board adapters
// bind it to the library (CommRegisters), tests and fuzzers to registers of
// their own. An object is used on one thread; each call answers whether it
// succeeded and throws nothing.
#ifndef X316_FLASHREGISTERS_H
#define X316_FLASHREGISTERS_H

#include <cstdint>

class FlashRegisters
{
public:
  virtual ~FlashRegisters() = default;
  virtual bool read(uint32_t address, uint32_t& value) = 0;
  virtual bool write(uint32_t address, uint32_t value) = 0;
  // Reads count registers in one list read.
  virtual bool readList(const uint32_t* addresses, int32_t count, uint32_t* values) = 0;
};

#endif

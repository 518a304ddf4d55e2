// Writes through integer out-pointers.
#include "velksim/model/velksimcall.h"

namespace velksim {

// Stores a 32-bit value through an integer out-pointer at the pointee's width, keeping the low
// bits (0x12345 becomes 0x2345 in 16 bits); other kinds write nothing.
void Arg::put(uint32_t raw) const
{
  switch (m_kind) {
  case Kind::OutInt32:
    *pointer<int32_t>() = static_cast<int32_t>(raw);
    break;
  case Kind::OutUInt32:
    *pointer<uint32_t>() = raw;
    break;
  case Kind::OutUInt16:
    *pointer<uint16_t>() = static_cast<uint16_t>(raw);
    break;
  case Kind::OutUInt8:
    *pointer<uint8_t>() = static_cast<uint8_t>(raw);
    break;
  case Kind::Signed:
  case Kind::Unsigned:
  case Kind::Pointer:
    break;
  }
}

}

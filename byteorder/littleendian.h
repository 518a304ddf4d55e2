// Little-endian reads and writes of byte buffers, whatever the host's own
// order: board data, event words, library records and data files are all
// little-endian. Each access touches exactly the bytes it names; no
// alignment is needed.
#ifndef BYTEORDER_LITTLEENDIAN_H
#define BYTEORDER_LITTLEENDIAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace byteorder {

// The unsigned integer of Size bytes at bytes.
template <std::size_t Size>
uint64_t loadLittleEndian(const unsigned char* bytes)
{
  uint64_t value = 0;
  for (std::size_t i = Size; i-- > 0;) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

// Writes the low Size bytes of value at bytes.
template <std::size_t Size>
void storeLittleEndian(unsigned char* bytes, uint64_t value)
{
  for (std::size_t i = 0; i < Size; ++i, value >>= 8) {
    bytes[i] = static_cast<unsigned char>(value);
  }
}

inline uint16_t readLittleEndian16(const unsigned char* p)
{
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t readLittleEndian32(const unsigned char* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Whether the host stores numbers least significant byte first, so that
// little-endian data can be copied as they are.
inline bool littleEndianHost()
{
  const uint16_t probe = 1;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

}

#endif

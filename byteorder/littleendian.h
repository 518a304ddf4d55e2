// Little-endian reads from byte buffers, whatever the host's own order:
// board data, event words and library records are all little-endian. Each
// read touches exactly the bytes it names; p needs no alignment.
#ifndef BYTEORDER_LITTLEENDIAN_H
#define BYTEORDER_LITTLEENDIAN_H

#include <cstdint>
#include <cstring>

namespace byteorder {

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

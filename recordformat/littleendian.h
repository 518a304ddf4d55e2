// Little-endian loads and stores of the data-file format's integers, whatever
// the machine's own byte order.
#ifndef RECORDFORMAT_LITTLEENDIAN_H
#define RECORDFORMAT_LITTLEENDIAN_H

#include <cstddef>
#include <cstdint>

template <std::size_t Size>
uint64_t loadLittleEndian(const unsigned char* bytes)
{
  uint64_t value = 0;
  for (std::size_t i = Size; i-- > 0;) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

template <std::size_t Size>
void storeLittleEndian(unsigned char* bytes, uint64_t value)
{
  for (std::size_t i = 0; i < Size; ++i, value >>= 8) {
    bytes[i] = static_cast<unsigned char>(value);
  }
}

inline uint32_t loadLittleEndian32(const unsigned char* bytes)
{
  return static_cast<uint32_t>(loadLittleEndian<4>(bytes));
}

#endif

// A small random source whose sequence is fixed by its seed on every
// platform and standard library (the standard distributions are not), for
// the board's noise, start cells and calibration. Gaussian values come from a
// fixed table of 65536 normal values, four draws per 64 random bits, which is
// fast enough to fill a 64-channel event in well under a millisecond.
#ifndef VELKSIM_NOISE_H
#define VELKSIM_NOISE_H

#include <array>
#include <cmath>
#include <cstdint>

namespace velksim {

class Noise
{
public:
  explicit Noise(uint64_t seed) : m_state(seed), m_normals(normalTable().data()) {}

  // The next 64 random bits.
  uint64_t next() { return splitmix(m_state); }

  // Uniform in [0, 1).
  double unit() { return toUnit(next()); }
  double uniform(double low, double high) { return low + (high - low) * unit(); }
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(unit() * bound); }

  // Normally distributed with mean 0 and standard deviation 1.
  double gaussian()
  {
    if (m_drawsLeft == 0) {
      m_bits = next();
      m_drawsLeft = 4;
    }
    --m_drawsLeft;
    const uint16_t index = static_cast<uint16_t>(m_bits);
    m_bits >>= 16;
    return m_normals[index];
  }

  // gaussian() for values[0] to values[count - 1], in order: the same
  // draws, taken four at a time from each 64 random bits.
  void gaussians(double* values, uint32_t count)
  {
    uint32_t i = 0;
    for (; i < count && m_drawsLeft != 0; ++i) {
      values[i] = gaussian();
    }
    for (; i + 4 <= count; i += 4) {
      const uint64_t bits = next();
      values[i] = m_normals[static_cast<uint16_t>(bits)];
      values[i + 1] = m_normals[static_cast<uint16_t>(bits >> 16)];
      values[i + 2] = m_normals[static_cast<uint16_t>(bits >> 32)];
      values[i + 3] = m_normals[static_cast<uint16_t>(bits >> 48)];
    }
    for (; i < count; ++i) {
      values[i] = gaussian();
    }
  }

private:
  static uint64_t splitmix(uint64_t& state)
  {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  static double toUnit(uint64_t bits) { return double(bits >> 11) * (1.0 / 9007199254740992.0); }

  // 65536 normal values by Box-Muller from a fixed seed, built once.
  static const std::array<float, 65536>& normalTable()
  {
    static const std::array<float, 65536> table = [] {
      std::array<float, 65536> values;
      uint64_t state = 0x6E6F697365ull;
      for (size_t i = 0; i < values.size(); i += 2) {
        const double radius = std::sqrt(-2.0 * std::log(1.0 - toUnit(splitmix(state))));
        const double angle = 6.283185307179586 * toUnit(splitmix(state));
        values[i] = static_cast<float>(radius * std::cos(angle));
        values[i + 1] = static_cast<float>(radius * std::sin(angle));
      }
      return values;
    }();
    return table;
  }

  uint64_t m_state;
  const float* m_normals;
  uint64_t m_bits = 0;
  int m_drawsLeft = 0;
};

}

#endif

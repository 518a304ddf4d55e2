// A small random source whose sequence is fixed by its seed on every
// platform and standard library (the standard distributions are not), for
// the board's noise, start cells and calibration.
#ifndef VELKSIM_NOISE_H
#define VELKSIM_NOISE_H

#include <cmath>
#include <cstdint>

namespace velksim {

class Noise
{
public:
  explicit Noise(uint64_t seed) : m_state(seed) {}

  // The next 64 random bits (splitmix64).
  uint64_t next()
  {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [0, 1).
  double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  double uniform(double low, double high) { return low + (high - low) * unit(); }
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(unit() * bound); }

  // Normally distributed with mean 0 and standard deviation 1 (Box-Muller,
  // keeping the second value for the next call).
  double gaussian()
  {
    if (m_hasSpare) {
      m_hasSpare = false;
      return m_spare;
    }
    const double radius = std::sqrt(-2.0 * std::log(1.0 - unit()));
    const double angle = 6.283185307179586 * unit();
    m_spare = radius * std::sin(angle);
    m_hasSpare = true;
    return radius * std::cos(angle);
  }

private:
  uint64_t m_state;
  double m_spare = 0.0;
  bool m_hasSpare = false;
};

}

#endif

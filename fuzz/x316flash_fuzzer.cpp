// libFuzzer target of the calibration flash loader: the input plays the
// board. Its first bytes decide which register calls fail and how long the
// flash reports busy; the rest are the bytes every page read returns, in
// turn, so that the escape cursor, the offsets and the time floats meet
// arbitrary page contents and the loading stops at arbitrary groups.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include "x316/x316flash.h"

namespace {

class FuzzedFlash : public FlashRegisters
{
public:
  FuzzedFlash(const uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}

  bool read(uint32_t, uint32_t& value) override
  {
    const uint8_t control = next();
    value = control & 0x4;
    return control != 0xFF;
  }

  bool write(uint32_t, uint32_t) override { return ++m_Writes % 4096 != 0 || next() != 0xFE; }

  bool readList(const uint32_t*, int32_t count, uint32_t* values) override
  {
    for (int32_t i = 0; i < count; ++i) {
      values[i] = static_cast<uint32_t>(next()) | static_cast<uint32_t>(next()) << 8;
    }
    return true;
  }

private:
  uint8_t next()
  {
    if (m_Size == 0) {
      return 0;
    }
    const uint8_t byte = m_Data[m_Position % m_Size];
    ++m_Position;
    return byte;
  }

  const uint8_t* m_Data;
  std::size_t m_Size;
  std::size_t m_Position = 0;
  unsigned m_Writes = 0;
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
  FuzzedFlash flash(data, size);
  loadCorrectionTables(flash, 0xF, std::chrono::milliseconds(0));
  return 0;
}

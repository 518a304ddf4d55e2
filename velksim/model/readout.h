// Memory the readout operations hand out: read buffers and decoded events,
// each kept here until it is given back, so a pointer the caller passes in
// can be checked against what was handed out.
#ifndef VELKSIM_READOUT_H
#define VELKSIM_READOUT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include "VELKDigitizer.h"

namespace velksim {

constexpr uint32_t kReadBufferSize = 1u << 20;

struct DecodedEvent {
  VELK_DGTZ_UINT16_EVENT_t record{};
  std::array<std::vector<uint16_t>, VELK_DGTZ_MAX_CHANNELS> samples;
};

class ReadoutMemory
{
public:
  char* allocateBuffer();
  bool releaseBuffer(const char* buffer);
  bool isBuffer(const char* buffer) const { return m_buffers.count(buffer) != 0; }
  // Bytes from p to the end of the buffer that holds p; 0 when none does.
  size_t spaceAt(const char* p) const;

  VELK_DGTZ_UINT16_EVENT_t* keep(std::unique_ptr<DecodedEvent> event);
  bool releaseEvent(const VELK_DGTZ_UINT16_EVENT_t* event);

  void clear();

private:
  std::map<const char*, std::unique_ptr<char[]>> m_buffers;
  std::map<const VELK_DGTZ_UINT16_EVENT_t*, std::unique_ptr<DecodedEvent>> m_events;
};

}

#endif

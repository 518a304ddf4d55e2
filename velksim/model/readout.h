// Memory the readout operations hand out: read buffers and decoded events,
// each kept here until it is given back, so a pointer the caller passes in
// can be checked against what was handed out.
#ifndef VELKSIM_READOUT_H
#define VELKSIM_READOUT_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>
#include "VELKDigitizer.h"

namespace velksim {

// The smallest read buffer, and the most an injected transfer may hold.
constexpr uint32_t kReadBufferSize = 1u << 20;

struct DecodedEvent {
  VELK_DGTZ_UINT16_EVENT_t record{};
  // Every present slot's samples, one slot after another in one block (at
  // least one element a slot, so that a slot of no samples still points at
  // memory of its own), filled without being zeroed first.
  std::unique_ptr<uint16_t[]> samples;
};

// Shared by every board's calls: each member takes one of the memory's own
// locks, which are taken last (after a board's or the table's) and held only
// for the member's bookkeeping, never while a buffer is filled. Looking a
// buffer up takes the buffers' lock shared; the decoded events are kept in
// shards by their address, each under a lock of its own, so that threads
// reading different boards seldom meet on one.
class ReadoutMemory
{
public:
  // A zeroed buffer of size bytes; null when too many are out. A buffer
  // given back is kept for the next request of its size (eight at most),
  // so that a readout loop does not map fresh memory for every transfer.
  char* allocateBuffer(size_t size);
  bool releaseBuffer(const char* buffer);
  bool isBuffer(const char* buffer) const;
  // Bytes from p to the end of the buffer that holds p; 0 when none does.
  size_t spaceAt(const char* p) const;

  VELK_DGTZ_UINT16_EVENT_t* keep(std::unique_ptr<DecodedEvent> event);
  bool releaseEvent(const VELK_DGTZ_UINT16_EVENT_t* event);

  // Buffers and events out now, and handed out since the last clear.
  struct Counts {
    size_t buffersOut;
    size_t eventsOut;
    uint64_t buffersHandedOut;
    uint64_t eventsHandedOut;
  };
  Counts counts() const;

  void clear();

private:
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    size_t size;
  };
  struct EventShard {
    std::mutex mutex;
    std::map<const VELK_DGTZ_UINT16_EVENT_t*, std::unique_ptr<DecodedEvent>> events;
  };
  static constexpr size_t kEventShards = 16;
  EventShard& shardOf(const VELK_DGTZ_UINT16_EVENT_t* event);

  mutable std::shared_mutex m_buffersMutex;
  std::map<const char*, Buffer> m_buffers;
  std::vector<Buffer> m_spareBuffers;
  uint64_t m_buffersHandedOut = 0;
  std::array<EventShard, kEventShards> m_eventShards;
  // Changed under a shard's lock.
  std::atomic<size_t> m_eventsOut{0};
  std::atomic<uint64_t> m_eventsHandedOut{0};
};

}

#endif

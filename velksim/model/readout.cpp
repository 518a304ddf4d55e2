// Readout operations: read buffers, the block transfer of injected raw data
// or of the events the board produced, and the walk and decoding of the
// library's event format (see doc/velksim.md): a six-word header mirroring
// VELK_DGTZ_EventInfo_t, then for each set bit of the channel mask one block
// of slots, each a sample count followed by its 16-bit samples, two per
// word, low half first.
#include "velksim/model/readout.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <functional>
#include <new>
#include "byteorder/littleendian.h"
#include "velksim/model/eventwriter.h"
#include "velksim/model/settings.h"
#include "velksim/model/state.h"

namespace velksim {

namespace {

// The settings read here, found once by their keys.
const SettingSlot kMaxEventsBLT("maxEventsBLT");

constexpr size_t kMaxBuffers = 64;
// One spare for each of as many threads as a machine has cores to read
// boards with: fresh buffers cost page faults, which threads of one process
// take in turn.
constexpr size_t kMaxSpareBuffers = 8;
constexpr size_t kMaxEvents = 1024;
constexpr uint32_t kHeaderWords = 6;
constexpr uint32_t kSizeMask = 0x0FFFFFFF;
constexpr int64_t kLastReadMode = 5;
// No event's index: what a walk that wants none of them looks for.
constexpr uint64_t kNoEvent = UINT64_MAX;

uint32_t wordAt(const char* p, size_t index)
{
  return byteorder::readLittleEndian32(reinterpret_cast<const unsigned char*>(p) + 4 * index);
}

// Words of the event at p, or 0 when its header does not fit in space
// bytes, is too short, or claims more than space holds.
uint32_t eventWords(const char* p, size_t space)
{
  if (space < 4 * kHeaderWords) {
    return 0;
  }
  uint32_t words = wordAt(p, 0) & kSizeMask;
  return words >= kHeaderWords && 4ull * words <= space ? words : 0;
}

// Counts the events that fill bytes of buffer exactly, and notes the start
// offset of the one at index wanted (when there is one).
int32_t findEvents(const char* buffer, uint32_t bytes, uint64_t wanted, uint64_t& count, uint32_t& wantedStart)
{
  count = 0;
  for (uint32_t offset = 0; offset < bytes; ++count) {
    uint32_t words = eventWords(buffer + offset, bytes - offset);
    if (words == 0) {
      return VELK_InvalidEvent;
    }
    if (count == wanted) {
      wantedStart = offset;
    }
    offset += 4 * words;
  }
  return VELK_Success;
}

// Where one slot's samples stand in an event: count of them from word pos.
struct SlotSpan {
  uint32_t slot;
  size_t pos;
  uint32_t count;
};

// The slot's samples from the words at its span into samples: two per word,
// low half first, which is the order of little-endian 16-bit values in the
// bytes, so a little-endian host copies them as they are.
void fillSlot(DecodedEvent& event, const SlotSpan& span, const char* start, uint16_t* samples)
{
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(start) + 4 * span.pos;
  if (byteorder::littleEndianHost()) {
    std::memcpy(samples, bytes, 2 * size_t(span.count));
  } else {
    for (uint32_t i = 0; i < span.count; ++i) {
      samples[i] = byteorder::readLittleEndian16(bytes + 2 * i);
    }
  }
  event.record.ChSize[span.slot] = span.count;
  event.record.DataChannel[span.slot] = samples;
}

// Decodes an event of words words; each set mask bit carries slotsPerBit
// slots. The slots are found and checked first, then copied into one block.
int32_t decode(const char* start, uint32_t words, uint32_t slotsPerBit, DecodedEvent& event)
{
  uint32_t mask = wordAt(start, 3);
  size_t pos = kHeaderWords;
  std::array<SlotSpan, VELK_DGTZ_MAX_CHANNELS> spans;
  size_t slots = 0;
  size_t samples = 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    for (uint32_t k = 0; (mask >> bit & 1) && k < slotsPerBit; ++k) {
      uint64_t slot = uint64_t(bit) * slotsPerBit + k;
      if (slot >= VELK_DGTZ_MAX_CHANNELS || pos >= words) {
        return VELK_InvalidEvent;
      }
      uint32_t count = wordAt(start, pos++);
      if ((uint64_t(count) + 1) / 2 > words - pos) {
        return VELK_InvalidEvent;
      }
      spans[slots++] = {static_cast<uint32_t>(slot), pos, count};
      samples += std::max<uint32_t>(count, 1);
      pos += (uint64_t(count) + 1) / 2;
    }
  }
  event.samples.reset(new uint16_t[std::max<size_t>(samples, 1)]);
  uint16_t* next = event.samples.get();
  for (size_t i = 0; i < slots; ++i) {
    fillSlot(event, spans[i], start, next);
    next += std::max<uint32_t>(spans[i].count, 1);
  }
  return VELK_Success;
}

// The events of the filled buffer that a call names (arguments 1 and 2):
// the buffer, its byte count, how many events it holds and where the one
// at index wanted starts.
struct Filled {
  const char* buffer;
  uint32_t bytes;
  uint64_t count;
  uint32_t wantedStart;
};

int32_t eventsOf(const Call& call, uint64_t wanted, Filled& filled)
{
  filled.buffer = call.arg(1).pointer<const char>();
  filled.bytes = call.word(2);
  const size_t space = call.state.memory.spaceAt(filled.buffer);
  if (space == 0 || filled.bytes > space) {
    return VELK_InvalidBuffer;
  }
  return findEvents(filled.buffer, filled.bytes, wanted, filled.count, filled.wantedStart);
}

// Large enough for one event at the board's settings of now.
size_t readBufferSize(const Board& board)
{
  const size_t eventBytes = 4 * eventWordCount(board, captureAt(board, boardNow()));
  return std::max<size_t>(kReadBufferSize, eventBytes);
}

int32_t allocateReadBuffer(Call& call)
{
  const size_t size = readBufferSize(*call.board);
  char* buffer = size > UINT32_MAX ? nullptr : call.state.memory.allocateBuffer(size);
  if (!buffer) {
    return VELK_OutOfMemory;
  }
  *call.arg(1).pointer<char*>() = buffer;
  call.arg(2).put(static_cast<uint32_t>(size));
  return VELK_Success;
}

// The words as little-endian bytes from at on: as they are, on a
// little-endian host.
void storeWords(const std::vector<uint32_t>& words, char* at)
{
  if (byteorder::littleEndianHost()) {
    std::memcpy(at, words.data(), 4 * words.size());
    return;
  }
  unsigned char* bytes = reinterpret_cast<unsigned char*>(at);
  for (uint32_t word : words) {
    for (int shift = 0; shift < 32; shift += 8) {
      *bytes++ = static_cast<unsigned char>(word >> shift);
    }
  }
}

// Takes the oldest produced events that fit in space bytes, at most the
// board's maxEventsBLT; they leave the board, and bytes is the room they
// need. False when not even the oldest fits.
bool takeEvents(Board& board, size_t space, std::vector<Capture>& taken, uint32_t& bytes)
{
  std::deque<Capture>& pending = board.acquisition.pending;
  const uint32_t most = storedSetting(board, kMaxEventsBLT);
  taken.reserve(std::min<size_t>(most, pending.size()));
  bytes = 0;
  while (taken.size() < most && !pending.empty()) {
    const size_t eventBytes = 4 * eventWordCount(board, pending.front());
    if (eventBytes > space - bytes) {
      return !taken.empty();
    }
    bytes += static_cast<uint32_t>(eventBytes);
    taken.push_back(std::move(pending.front()));
    pending.pop_front();
  }
  return true;
}

// Writes the events, in order, from buffer on. Reads only what the board
// fixed when it was made (handle, geometry, format, calibration), so it runs
// without the board's lock.
void writeEvents(const Board& board, const std::vector<Capture>& events, char* buffer)
{
  EventScratch scratch;
  for (const Capture& capture : events) {
    const std::vector<uint32_t>& words = eventWords(board, capture, scratch);
    storeWords(words, buffer);
    buffer += 4 * words.size();
  }
}

// Runs work with the lock given up, and takes it again, also when work throws.
template <typename Work> void unlocked(std::unique_lock<std::mutex>& lock, Work work)
{
  lock.unlock();
  try {
    work();
  } catch (...) {
    lock.lock();
    throw;
  }
  lock.lock();
}

// The data leave the board under its lock (the next injection, or the events
// that fit), and are copied into the caller's buffer without it, so the
// board's other calls and its waits do not wait for the copy.
int32_t transferData(Call& call)
{
  int64_t mode = call.arg(1).value();
  if (mode < 0 || mode > kLastReadMode) {
    return VELK_InvalidParameter;
  }
  char* buffer = call.arg(2).pointer<char>();
  if (!call.state.memory.isBuffer(buffer)) {
    return VELK_InvalidBuffer;
  }
  std::deque<std::vector<unsigned char>>& queue = call.board->transfers;
  std::vector<unsigned char> injected;
  std::vector<Capture> events;
  uint32_t bytes = 0;
  if (!queue.empty()) {
    injected = std::move(queue.front());
    queue.pop_front();
    bytes = static_cast<uint32_t>(injected.size());
  } else if (!takeEvents(*call.board, call.state.memory.spaceAt(buffer), events, bytes)) {
    return VELK_OutOfMemory;
  }
  // The interrupt rule sees the lowered count before the lock is given up:
  // events produced while the copy runs could fill the board up again
  // unseen, and its interrupt would stay held.
  raiseDueInterrupt(*call.board);
  unlocked(call.lock, [&] {
    // An empty injection's data pointer may be null, which memcpy must not
    // be given; a byte-typed std::copy here would copy byte by byte.
    if (!injected.empty()) {
      std::memcpy(buffer, injected.data(), injected.size());
    }
    writeEvents(*call.board, events, buffer);
  });
  recycleCaptures(*call.board, events);
  call.arg(3).put(bytes);
  return VELK_Success;
}

int32_t releaseReadBuffer(Call& call)
{
  char** buffer = call.arg(0).pointer<char*>();
  if (*buffer && !call.state.memory.releaseBuffer(*buffer)) {
    return VELK_InvalidBuffer;
  }
  *buffer = nullptr;
  return VELK_Success;
}

int32_t countEvents(Call& call)
{
  Filled filled;
  const int32_t code = eventsOf(call, kNoEvent, filled);
  if (code == VELK_Success) {
    call.arg(3).put(static_cast<uint32_t>(filled.count));
  }
  return code;
}

int32_t locateEvent(Call& call)
{
  const int64_t index = call.arg(3).value();
  Filled filled;
  const int32_t code = eventsOf(call, index < 0 ? kNoEvent : uint64_t(index), filled);
  if (code != VELK_Success || index < 0 || uint64_t(index) >= filled.count) {
    return code != VELK_Success ? code : VELK_EventNotFound;
  }
  const char* start = filled.buffer + filled.wantedStart;
  VELK_DGTZ_EventInfo_t& info = *call.arg(4).pointer<VELK_DGTZ_EventInfo_t>();
  info = {4 * eventWords(start, filled.bytes), wordAt(start, 1), wordAt(start, 2),
          wordAt(start, 3), wordAt(start, 4), wordAt(start, 5)};
  *call.arg(5).pointer<char*>() = const_cast<char*>(start);
  return VELK_Success;
}

int32_t unpackEvent(Call& call)
{
  const char* start = call.arg(1).pointer<const char>();
  size_t space = call.state.memory.spaceAt(start);
  if (space == 0) {
    return VELK_InvalidBuffer;
  }
  uint32_t words = eventWords(start, space);
  auto event = std::make_unique<DecodedEvent>();
  int32_t code = words == 0 ? VELK_InvalidEvent
                            : decode(start, words, std::max<uint32_t>(call.board->groupSize, 1), *event);
  if (code != VELK_Success) {
    return code;
  }
  VELK_DGTZ_UINT16_EVENT_t* record = call.state.memory.keep(std::move(event));
  if (!record) {
    return VELK_OutOfMemory;
  }
  *call.arg(2).pointer<VELK_DGTZ_UINT16_EVENT_t*>() = record;
  return VELK_Success;
}

int32_t releaseEvent(Call& call)
{
  VELK_DGTZ_UINT16_EVENT_t** event = call.arg(1).pointer<VELK_DGTZ_UINT16_EVENT_t*>();
  if (*event && !call.state.memory.releaseEvent(*event)) {
    return VELK_InvalidEvent;
  }
  *event = nullptr;
  return VELK_Success;
}

}

// The buffer is made without the lock, so that threads reading
// other boards do not wait for it.
char* ReadoutMemory::allocateBuffer(size_t size)
{
  Buffer buffer{nullptr, size};
  {
    std::lock_guard<std::shared_mutex> guard(m_buffersMutex);
    if (m_buffers.size() >= kMaxBuffers) {
      return nullptr;
    }
    auto spare = std::find_if(m_spareBuffers.begin(), m_spareBuffers.end(),
                              [size](const Buffer& candidate) { return candidate.size == size; });
    if (spare != m_spareBuffers.end()) {
      buffer = std::move(*spare);
      m_spareBuffers.erase(spare);
    }
  }
  // A spare buffer keeps what it held, as a real library's does; only a new
  // one is cleared, once, so that no byte of it is ever undefined.
  if (!buffer.bytes) {
    buffer.bytes.reset(new (std::nothrow) char[size]());
  }
  char* start = buffer.bytes.get();
  std::lock_guard<std::shared_mutex> guard(m_buffersMutex);
  if (!start || m_buffers.size() >= kMaxBuffers) {
    return nullptr;
  }
  m_buffers.emplace(start, std::move(buffer));
  ++m_buffersHandedOut;
  return start;
}

bool ReadoutMemory::releaseBuffer(const char* buffer)
{
  // Declared first, so that a buffer not kept is freed after the lock is
  // given up.
  Buffer released{nullptr, 0};
  std::lock_guard<std::shared_mutex> guard(m_buffersMutex);
  auto it = m_buffers.find(buffer);
  if (it == m_buffers.end()) {
    return false;
  }
  if (m_spareBuffers.size() < kMaxSpareBuffers) {
    m_spareBuffers.push_back(std::move(it->second));
  } else {
    released = std::move(it->second);
  }
  m_buffers.erase(it);
  return true;
}

bool ReadoutMemory::isBuffer(const char* buffer) const
{
  std::shared_lock<std::shared_mutex> guard(m_buffersMutex);
  return m_buffers.count(buffer) != 0;
}

size_t ReadoutMemory::spaceAt(const char* p) const
{
  std::shared_lock<std::shared_mutex> guard(m_buffersMutex);
  auto next = m_buffers.upper_bound(p);
  if (next == m_buffers.begin()) {
    return 0;
  }
  const char* end = std::prev(next)->first + std::prev(next)->second.size;
  return std::less<const char*>()(p, end) ? size_t(end - p) : 0;
}

ReadoutMemory::EventShard& ReadoutMemory::shardOf(const VELK_DGTZ_UINT16_EVENT_t* event)
{
  // By the 64 MiB region the record lies in: a thread's allocations mostly
  // come from a region of its own, so threads reading at once mostly keep
  // their events in shards of their own.
  return m_eventShards[(reinterpret_cast<uintptr_t>(event) >> 26) % kEventShards];
}

VELK_DGTZ_UINT16_EVENT_t* ReadoutMemory::keep(std::unique_ptr<DecodedEvent> event)
{
  VELK_DGTZ_UINT16_EVENT_t* record = &event->record;
  EventShard& shard = shardOf(record);
  std::lock_guard<std::mutex> guard(shard.mutex);
  if (m_eventsOut++ >= kMaxEvents) {
    --m_eventsOut;
    return nullptr;
  }
  shard.events.emplace(record, std::move(event));
  ++m_eventsHandedOut;
  return record;
}

bool ReadoutMemory::releaseEvent(const VELK_DGTZ_UINT16_EVENT_t* event)
{
  // Declared first, so that the event's samples are freed after the lock is
  // given up.
  std::unique_ptr<DecodedEvent> released;
  EventShard& shard = shardOf(event);
  std::lock_guard<std::mutex> guard(shard.mutex);
  auto it = shard.events.find(event);
  if (it == shard.events.end()) {
    return false;
  }
  released = std::move(it->second);
  shard.events.erase(it);
  --m_eventsOut;
  return true;
}

ReadoutMemory::Counts ReadoutMemory::counts() const
{
  std::shared_lock<std::shared_mutex> guard(m_buffersMutex);
  return Counts{m_buffers.size(), m_eventsOut, m_buffersHandedOut, m_eventsHandedOut};
}

void ReadoutMemory::clear()
{
  std::lock_guard<std::shared_mutex> guard(m_buffersMutex);
  m_buffers.clear();
  m_spareBuffers.clear();
  m_buffersHandedOut = 0;
  for (EventShard& shard : m_eventShards) {
    std::lock_guard<std::mutex> shardGuard(shard.mutex);
    shard.events.clear();
  }
  m_eventsOut = 0;
  m_eventsHandedOut = 0;
}

void addReadoutOperations(OperationTable& table)
{
  table.insert({
    {"VELK_DGTZ_AllocateReadBuffer", {Target::Board, 3, allocateReadBuffer}},
    {"VELK_DGTZ_TransferData", {Target::Board, 4, transferData}},
    {"VELK_DGTZ_ReleaseReadBuffer", {Target::None, 1, releaseReadBuffer}},
    {"VELK_DGTZ_CountEvents", {Target::Board, 4, countEvents}},
    {"VELK_DGTZ_LocateEvent", {Target::Board, 6, locateEvent}},
    {"VELK_DGTZ_UnpackEvent", {Target::Board, 3, unpackEvent}},
    {"VELK_DGTZ_ReleaseEvent", {Target::Board, 2, releaseEvent}},
  });
}

}

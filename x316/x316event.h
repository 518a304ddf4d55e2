// Raw events of "xx316" boards: walking a transfer's bytes to its events and
// unpacking one event's groups into float arrays. Pure code: it knows nothing
// of Tcl or of the digitizer library. Data that do not follow the format are
// refused with an X316FormatError.
#ifndef X316_X316EVENT_H
#define X316_X316EVENT_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

constexpr std::size_t kX316Groups = 4;
constexpr std::size_t kX316Cells = 1024;
// Channels 0 to 7 of a group, then its trigger channel.
constexpr std::size_t kX316GroupChannels = 9;
constexpr std::size_t kX316TriggerChannel = 8;

extern const char* const kX316CountFailed;   // a transfer of 1 to 15 bytes
extern const char* const kX316LocateFailed;  // an event that cannot be walked to
extern const char* const kX316DecodeFailed;  // an event that cannot be unpacked

// Raw data that do not follow the event format: the step that refused them,
// and as what() the matching message above.
class X316FormatError : public std::runtime_error
{
public:
  enum class Step { Count, Locate, Decode };

  explicit X316FormatError(Step step);
  Step step() const { return m_Step; }

private:
  Step m_Step;
};

// Where one event lies in a transfer: its byte offset and the size in
// 32-bit words that it declares.
struct X316EventSpan
{
  std::size_t offset;
  uint32_t words;
};

// One decoded group: per channel its sample count and its kX316Cells floats
// (samples past the count are 0), the group's time tag and start cell.
struct GroupRecord
{
  uint32_t sampleCount[kX316GroupChannels];
  float* samples[kX316GroupChannels];
  uint32_t timeTag;
  uint16_t startCell;
};

// A decoded event. It owns the arrays of all four groups (zeroed when made),
// so one event can be decoded into again and again without allocating.
class X316Event
{
public:
  // Throws std::bad_alloc when the arrays cannot be had.
  X316Event();
  X316Event(const X316Event&) = delete;
  X316Event& operator=(const X316Event&) = delete;

  bool present[kX316Groups];
  GroupRecord groups[kX316Groups];

private:
  std::vector<float> m_Samples;
};

// The events in the first byteCount bytes of a transfer, in order. Every
// event found has a non-zero size and lies wholly inside the bytes; one that
// does not throws the Locate step, and 1 to 15 bytes throw the Count step.
// Nothing past byteCount is read.
std::vector<X316EventSpan> locateX316Events(const unsigned char* buffer, std::size_t byteCount);

// Unpacks the event of `words` words at start into event. Throws the Decode
// step for an event of its header alone (or less), a group
// block that runs past the event, or more than 3072 channel words (so at
// most 1024 samples per channel, trigger channel included). Reads only the
// event's own words.
void decodeX316Event(const unsigned char* start, uint32_t words, X316Event& event);

// The groups the event of `words` words at start declares (bit g for group
// g), which decodeX316Event unpacks when it succeeds; 0 for an event of its
// header alone or less. Reads only the event's own words.
uint32_t x316GroupsDeclared(const unsigned char* start, uint32_t words);

#endif

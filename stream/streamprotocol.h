// The stream protocol's messages: the fixed header every message carries and
// its encoding. Knows neither ZeroMQ nor Tcl; the Python collector
// (python/acqdata/stream.py) reads and writes the same layout, and
// doc/manyhosts.md describes it for other implementations.
//
// Every message is one ZeroMQ frame: a 40-byte little-endian header, then a
// payload whose meaning the kind gives.
#ifndef STREAM_STREAMPROTOCOL_H
#define STREAM_STREAMPROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace streamprotocol {

// The first four bytes of every message.
constexpr char kMagic[4] = {'V', 'K', 'S', '1'};
constexpr std::size_t kHeaderSize = 40;

enum class Kind : uint32_t
{
  Hello = 1,   // producer: the stream's first message; payload its source name
  Data = 2,    // producer: payload whole records
  End = 3,     // producer: the stream's last message; no payload
  Ack = 4,     // collector: messages below `sequence` are safe in the output
  Refuse = 5,  // collector: the stream is refused; payload the reason
  Closed = 6,  // producer: its end mark was acknowledged, it closes; no reply
};

// Ack flag: a message arrived after a gap; send again from the first
// message not acknowledged.
constexpr uint32_t kFlagResend = 1;

struct Header
{
  Kind kind = Kind::Data;
  uint64_t streamId = 0;    // chosen by the producer, the same for all its messages
  uint64_t sequence = 0;    // message number within the stream, from 0 (Hello)
  uint64_t firstRecord = 0; // Data: the number of its first record; End: records sent in all
  uint32_t records = 0;     // Data: the records it holds
  uint32_t flags = 0;
};

// Writes the header into the first kHeaderSize bytes of message.
void encodeHeader(const Header& header, unsigned char* message);

// Reads a message's header; false when the message is too short or does not
// start with kMagic.
bool decodeHeader(const unsigned char* message, std::size_t size, Header& header);

// A message of the header and payload.
std::vector<unsigned char> makeMessage(const Header& header, const std::string& payload);

}

#endif

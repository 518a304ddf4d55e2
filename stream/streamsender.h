// CStreamSender: a stream of records to other processes over ZeroMQ.
//
// Lossless mode connects a DEALER socket to a collector's ROUTER: every
// message stays in the sender's window until the collector acknowledges it,
// is sent again when the collector asks or stays silent, and write() waits
// (up to the time-out) while the window is full. Publish mode binds a PUB
// socket for viewers: messages leave as they are made, and when viewers or
// the network fall behind whole messages are dropped (counted), never the
// writer held up. The protocol is in streamprotocol.h and doc/manyhosts.md.
//
// Records are gathered into a batch that becomes a message when it reaches
// the batch size or when its first record is flushMs old; records given to
// one write() call always travel in one message.
//
// Threads: write(), close() and counters() belong to the owner's thread; one
// I/O thread of the sender's own owns the socket. The destructor stops the
// I/O thread at once and drops what was not sent (close() first to end a
// stream properly).
#ifndef STREAM_STREAMSENDER_H
#define STREAM_STREAMSENDER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include "stream/streamerror.h"

struct StreamOptions
{
  int64_t timeoutMs = 10000;             // longest wait of write() and close()
  std::size_t batchBytes = 256 * 1024;   // a batch this full becomes a message
  int flushMs = 5;                       // the longest a record waits in a batch
  std::size_t windowBytes = 64u << 20;   // records held until acknowledged (or unsent)
  int64_t resendMs = 1000;               // silence of the collector that makes the sender send again
  std::string source;                    // the name the collector reports
};

struct StreamCounters
{
  uint64_t records = 0;   // taken by write()
  uint64_t messages = 0;  // made into messages
  uint64_t bytes = 0;     // record bytes taken by write()
  uint64_t waits = 0;     // write() calls that waited for room
  uint64_t acknowledged = 0; // messages the collector acknowledged
  uint64_t resent = 0;    // messages sent again
  uint64_t dropped = 0;   // publish: messages dropped
  uint64_t pending = 0;   // messages not yet acknowledged (lossless) or sent (publish)
};

class CStreamSender
{
public:
  enum class Mode { Lossless, Publish };

  // Connects (Lossless) or binds (Publish) endpoint and starts the I/O
  // thread. Throws CStreamError Endpoint for an endpoint ZeroMQ refuses,
  // Unsupported in a build without ZeroMQ.
  CStreamSender(Mode mode, const std::string& endpoint, const StreamOptions& options);
  ~CStreamSender();
  CStreamSender(const CStreamSender&) = delete;
  CStreamSender& operator=(const CStreamSender&) = delete;

  // Takes size bytes holding `records` whole records; they travel in one
  // message. Lossless: waits while the window is full, and throws
  // CStreamError Timeout after options.timeoutMs, Refused once the collector
  // refused the stream; nothing of the records is taken then.
  void write(const unsigned char* bytes, std::size_t size, uint32_t records);

  // Sends the end mark and waits until everything is acknowledged (Lossless)
  // or sent (Publish); throws CStreamError Timeout or Refused when that does
  // not happen within options.timeoutMs. The sender is finished either way.
  void close();

  StreamCounters counters() const;
  const std::string& endpoint() const;
  // The endpoint a Publish sender is bound to, with the port ZeroMQ chose for "*".
  std::string boundEndpoint() const;

  class Impl;

private:
  std::unique_ptr<Impl> m_pImpl;
};

#endif

// CStreamSender over ZeroMQ: the batch, the window of messages not yet
// acknowledged, and the I/O thread that sends them and takes the
// collector's acknowledgements.
#include "stream/streamsender.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>
#include <zmq.h>
#include "stream/streamprotocol.h"

namespace {

using Clock = std::chrono::steady_clock;
using streamprotocol::Header;
using streamprotocol::Kind;

// The shortest time between two rewinds asked for by the collector: acks
// that ask for the same resend arrive in a burst, one per message after the
// gap.
constexpr std::chrono::milliseconds kRewindHoldoff(100);
// How long the I/O thread of a lossless stream waits for an ack before it
// looks at its batch and window again.
constexpr int kPollMs = 1;
// How long a closing producer's last message may take to leave: the
// collector that acknowledged its end mark is listening.
constexpr int kClosedLingerMs = 250;

uint64_t newStreamId()
{
  std::random_device device;
  uint64_t id = (uint64_t(device()) << 32) ^ device();
  return id ^ static_cast<uint64_t>(Clock::now().time_since_epoch().count());
}

std::string zmqText()
{
  return zmq_strerror(zmq_errno());
}

struct Message
{
  uint64_t sequence;
  std::vector<unsigned char> bytes;
};

}

class CStreamSender::Impl
{
public:
  Impl(Mode mode, const std::string& endpoint, const StreamOptions& options);
  ~Impl();

  void write(const unsigned char* bytes, std::size_t size, uint32_t records);
  void close();
  StreamCounters counters() const;

  Mode m_Mode;
  std::string m_Endpoint;
  std::string m_BoundEndpoint;

private:
  void run();
  void stop();
  void sayClosed();
  void startBatch();
  void sealLocked();
  void pushLocked(Kind kind, uint64_t firstRecord, const std::string& payload);
  std::size_t unfinishedLocked() const { return m_Window.size(); }
  // Copies the next message to send into message; false when none is due.
  bool nextToSendLocked(zmq_msg_t& message);
  void sent();
  void takeReplies();
  void watchConnections();
  void takeConnections();
  void onReply(const unsigned char* bytes, std::size_t size);
  std::string timeoutMessageLocked(const char* what) const;

  StreamOptions m_Options;
  uint64_t m_nStreamId;
  void* m_pContext = nullptr;
  void* m_pSocket = nullptr;
  void* m_pMonitor = nullptr;           // lossless: the socket's connection events
  uint64_t m_nConnections = 0;          // made so far; the I/O thread's alone

  mutable std::mutex m_Mutex;
  std::condition_variable m_Changed;    // room in the window, a reply, a stop
  std::deque<Message> m_Window;         // lossless: not acknowledged; publish: not sent
  std::size_t m_nWindowBytes = 0;       // record bytes in m_Window and m_Batch
  std::size_t m_nCursor = 0;            // index in m_Window of the next message to send
  std::vector<unsigned char> m_Batch;   // header room, then records
  uint32_t m_nBatchRecords = 0;
  Clock::time_point m_BatchStarted;
  uint64_t m_nNextSequence = 0;
  uint64_t m_nNextRecord = 0;
  uint64_t m_nSendingSequence = 0;      // of the message the I/O thread is sending
  Clock::time_point m_LastProgress;     // of the acks, or the last rewind
  Clock::time_point m_LastRewind;
  std::string m_Refusal;
  bool m_bStop = false;
  bool m_bFarewell = false;             // the end mark was acknowledged: say Closed on the way out
  int m_nLingerMs = 0;                  // how long the socket's last messages may take to leave
  StreamCounters m_Counters;
  std::thread m_Thread;
};

CStreamSender::Impl::Impl(Mode mode, const std::string& endpoint, const StreamOptions& options)
  : m_Mode(mode), m_Endpoint(endpoint), m_Options(options), m_nStreamId(newStreamId())
{
  m_pContext = zmq_ctx_new();
  m_pSocket = zmq_socket(m_pContext, mode == Mode::Lossless ? ZMQ_DEALER : ZMQ_PUB);
  int immediate = 1;
  int highWater = 64;
  int linger = 0;
  zmq_setsockopt(m_pSocket, ZMQ_LINGER, &linger, sizeof linger);
  zmq_setsockopt(m_pSocket, ZMQ_SNDHWM, &highWater, sizeof highWater);
  int status;
  if (mode == Mode::Lossless) {
    // Messages wait in the window, not in a pipe to a peer that may be gone.
    zmq_setsockopt(m_pSocket, ZMQ_IMMEDIATE, &immediate, sizeof immediate);
    // Watched before connecting, so that the first connection is counted
    // as the first and a later one as a collector started again.
    watchConnections();
    status = zmq_connect(m_pSocket, endpoint.c_str());
  }
  else {
    status = zmq_bind(m_pSocket, endpoint.c_str());
  }
  if (status != 0) {
    std::string message = (mode == Mode::Lossless ? "Cannot connect to " : "Cannot bind ") + endpoint + ": " + zmqText();
    if (m_pMonitor) {
      zmq_close(m_pMonitor);
    }
    zmq_close(m_pSocket);
    zmq_ctx_term(m_pContext);
    throw CStreamError(StreamErrorCode::Endpoint, message);
  }
  char bound[256] = "";
  std::size_t boundSize = sizeof bound;
  zmq_getsockopt(m_pSocket, ZMQ_LAST_ENDPOINT, bound, &boundSize);
  m_BoundEndpoint = mode == Mode::Publish ? bound : endpoint;
  startBatch();
  if (mode == Mode::Lossless) {
    pushLocked(Kind::Hello, 0, options.source);
  }
  m_LastProgress = Clock::now();
  m_LastRewind = m_LastProgress - kRewindHoldoff;
  m_Thread = std::thread(&Impl::run, this);
}

CStreamSender::Impl::~Impl()
{
  stop();
}

void CStreamSender::Impl::stop()
{
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_pSocket) {
      return;
    }
    m_bStop = true;
  }
  m_Changed.notify_all();
  if (m_Thread.joinable()) {
    m_Thread.join();
  }
  if (m_bFarewell) {
    sayClosed();
  }
  if (m_pMonitor) {
    zmq_close(m_pMonitor);
  }
  zmq_setsockopt(m_pSocket, ZMQ_LINGER, &m_nLingerMs, sizeof m_nLingerMs);
  zmq_close(m_pSocket);
  zmq_ctx_term(m_pContext);
  m_pSocket = nullptr;
}

// Tells the collector that this producer heard its end mark acknowledged,
// so that it need not wait for the end mark to come again. On the owner's
// thread, once the I/O thread has ended.
void CStreamSender::Impl::sayClosed()
{
  Header header;
  header.kind = Kind::Closed;
  header.streamId = m_nStreamId;
  header.sequence = m_nNextSequence;
  header.firstRecord = m_nNextRecord;
  std::vector<unsigned char> message = streamprotocol::makeMessage(header, "");
  zmq_send(m_pSocket, message.data(), message.size(), ZMQ_DONTWAIT);
  m_nLingerMs = kClosedLingerMs;
}

void CStreamSender::Impl::startBatch()
{
  m_Batch.assign(streamprotocol::kHeaderSize, 0);
  m_Batch.reserve(m_Options.batchBytes + streamprotocol::kHeaderSize);
  m_nBatchRecords = 0;
}

// Makes the batch a message of the window.
void CStreamSender::Impl::sealLocked()
{
  Header header;
  header.kind = Kind::Data;
  header.streamId = m_nStreamId;
  header.sequence = m_nNextSequence++;
  header.firstRecord = m_nNextRecord;
  header.records = m_nBatchRecords;
  streamprotocol::encodeHeader(header, m_Batch.data());
  m_nNextRecord += m_nBatchRecords;
  m_Window.push_back(Message{header.sequence, std::move(m_Batch)});
  ++m_Counters.messages;
  startBatch();
  m_Changed.notify_all();
}

void CStreamSender::Impl::pushLocked(Kind kind, uint64_t firstRecord, const std::string& payload)
{
  Header header;
  header.kind = kind;
  header.streamId = m_nStreamId;
  header.sequence = m_nNextSequence++;
  header.firstRecord = firstRecord;
  m_Window.push_back(Message{header.sequence, streamprotocol::makeMessage(header, payload)});
  m_nWindowBytes += payload.size();
  ++m_Counters.messages;
}

std::string CStreamSender::Impl::timeoutMessageLocked(const char* what) const
{
  return std::string(what) + " timed out after " + std::to_string(m_Options.timeoutMs) +
         " ms: the collector at " + m_Endpoint + " has not acknowledged " + std::to_string(unfinishedLocked()) +
         " messages";
}

void CStreamSender::Impl::write(const unsigned char* bytes, std::size_t size, uint32_t records)
{
  std::unique_lock<std::mutex> lock(m_Mutex);
  if (!m_Refusal.empty()) {
    throw CStreamError(StreamErrorCode::Refused, m_Refusal);
  }
  auto full = [&] { return m_nWindowBytes > 0 && m_nWindowBytes + size > m_Options.windowBytes; };
  if (m_Mode == Mode::Publish) {
    while (full() && !m_Window.empty()) {
      m_nWindowBytes -= m_Window.front().bytes.size() - streamprotocol::kHeaderSize;
      m_Window.pop_front();
      ++m_Counters.dropped;
    }
  }
  else if (full()) {
    ++m_Counters.waits;
    auto deadline = Clock::now() + std::chrono::milliseconds(m_Options.timeoutMs);
    while (full() && m_Refusal.empty()) {
      if (m_Changed.wait_until(lock, deadline) == std::cv_status::timeout && full()) {
        throw CStreamError(StreamErrorCode::Timeout, timeoutMessageLocked("Write"));
      }
    }
    if (!m_Refusal.empty()) {
      throw CStreamError(StreamErrorCode::Refused, m_Refusal);
    }
  }
  if (m_nBatchRecords > 0 && m_Batch.size() + size > m_Options.batchBytes + streamprotocol::kHeaderSize) {
    sealLocked();
  }
  if (m_nBatchRecords == 0) {
    m_BatchStarted = Clock::now();
  }
  m_Batch.insert(m_Batch.end(), bytes, bytes + size);
  m_nBatchRecords += records;
  m_nWindowBytes += size;
  m_Counters.records += records;
  m_Counters.bytes += size;
  if (m_Batch.size() >= m_Options.batchBytes + streamprotocol::kHeaderSize) {
    sealLocked();
  }
}

void CStreamSender::Impl::close()
{
  std::unique_lock<std::mutex> lock(m_Mutex);
  if (m_nBatchRecords > 0) {
    sealLocked();
  }
  if (m_Mode == Mode::Lossless) {
    pushLocked(Kind::End, m_nNextRecord, "");
  }
  else {
    // Sent is not yet gone: the last messages leave the socket's queue
    // after it is closed.
    m_nLingerMs = static_cast<int>(std::min<int64_t>(m_Options.timeoutMs, 1000));
  }
  m_Changed.notify_all();
  auto deadline = Clock::now() + std::chrono::milliseconds(m_Options.timeoutMs);
  bool done = m_Changed.wait_until(lock, deadline, [&] { return m_Window.empty() || !m_Refusal.empty(); });
  m_bFarewell = done && m_Refusal.empty() && m_Mode == Mode::Lossless;
  const StreamErrorCode code = done ? StreamErrorCode::Refused : StreamErrorCode::Timeout;
  const std::string failure = done ? m_Refusal : timeoutMessageLocked("Close");
  lock.unlock();
  stop();
  if (!failure.empty()) {
    throw CStreamError(code, failure);
  }
}

StreamCounters CStreamSender::Impl::counters() const
{
  std::lock_guard<std::mutex> lock(m_Mutex);
  StreamCounters counters = m_Counters;
  counters.pending = m_Window.size() + (m_nBatchRecords > 0 ? 1 : 0);
  return counters;
}

bool CStreamSender::Impl::nextToSendLocked(zmq_msg_t& message)
{
  Clock::time_point now = Clock::now();
  if (m_nBatchRecords > 0 && now - m_BatchStarted >= std::chrono::milliseconds(m_Options.flushMs)) {
    sealLocked();
  }
  if (m_Mode == Mode::Lossless && !m_Window.empty() && m_nCursor > 0 &&
      now - m_LastProgress >= std::chrono::milliseconds(m_Options.resendMs)) {
    // The collector has been silent: it may have restarted, and what was
    // sent to the one before may be gone.
    m_Counters.resent += m_nCursor;
    m_nCursor = 0;
    m_LastProgress = now;
  }
  if (m_nCursor >= m_Window.size()) {
    return false;
  }
  const std::vector<unsigned char>& bytes = m_Window[m_nCursor].bytes;
  m_nSendingSequence = m_Window[m_nCursor].sequence;
  zmq_msg_init_size(&message, bytes.size());
  std::memcpy(zmq_msg_data(&message), bytes.data(), bytes.size());
  return true;
}

// The message at the cursor has gone out.
void CStreamSender::Impl::sent()
{
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_Mode == Mode::Publish) {
    // A writer may have dropped the message meanwhile, to make room.
    if (!m_Window.empty() && m_Window.front().sequence == m_nSendingSequence) {
      m_nWindowBytes -= m_Window.front().bytes.size() - streamprotocol::kHeaderSize;
      m_Window.pop_front();
    }
    m_Changed.notify_all();
  }
  else if (m_nCursor == 0) {
    m_LastProgress = Clock::now();
    ++m_nCursor;
  }
  else {
    ++m_nCursor;
  }
}

void CStreamSender::Impl::onReply(const unsigned char* bytes, std::size_t size)
{
  Header header;
  if (!streamprotocol::decodeHeader(bytes, size, header) || header.streamId != m_nStreamId) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (header.kind == Kind::Refuse) {
    std::string reason(reinterpret_cast<const char*>(bytes) + streamprotocol::kHeaderSize,
                       size - streamprotocol::kHeaderSize);
    m_Refusal = "The collector at " + m_Endpoint + " refused the stream: " + reason;
  }
  else if (header.kind == Kind::Ack) {
    bool progress = false;
    while (!m_Window.empty() && m_Window.front().sequence < header.sequence) {
      m_nWindowBytes -= m_Window.front().bytes.size() - streamprotocol::kHeaderSize;
      m_Window.pop_front();
      ++m_Counters.acknowledged;
      m_nCursor = m_nCursor > 0 ? m_nCursor - 1 : 0;
      progress = true;
    }
    Clock::time_point now = Clock::now();
    if (progress) {
      m_LastProgress = now;
    }
    if ((header.flags & streamprotocol::kFlagResend) && m_nCursor > 0 && now - m_LastRewind >= kRewindHoldoff) {
      m_Counters.resent += m_nCursor;
      m_nCursor = 0;
      m_LastRewind = m_LastProgress = now;
    }
  }
  m_Changed.notify_all();
}

void CStreamSender::Impl::takeReplies()
{
  zmq_msg_t reply;
  zmq_msg_init(&reply);
  while (zmq_msg_recv(&reply, m_pSocket, ZMQ_DONTWAIT) >= 0) {
    onReply(static_cast<const unsigned char*>(zmq_msg_data(&reply)), zmq_msg_size(&reply));
  }
  zmq_msg_close(&reply);
}

// A connection made again is a collector started again, or one whose
// connection broke: either way what was sent before may be gone. The
// socket's monitor tells the I/O thread of every connection made.
void CStreamSender::Impl::watchConnections()
{
  const std::string endpoint = "inproc://stream-connections";
  zmq_socket_monitor(m_pSocket, endpoint.c_str(), ZMQ_EVENT_HANDSHAKE_SUCCEEDED);
  m_pMonitor = zmq_socket(m_pContext, ZMQ_PAIR);
  int linger = 0;
  zmq_setsockopt(m_pMonitor, ZMQ_LINGER, &linger, sizeof linger);
  zmq_connect(m_pMonitor, endpoint.c_str());
}

// On a connection after the first, sends again from the first
// unacknowledged message at once, rather than after resendMs of silence.
void CStreamSender::Impl::takeConnections()
{
  zmq_msg_t frame;
  zmq_msg_init(&frame);
  bool again = false;
  while (zmq_msg_recv(&frame, m_pMonitor, ZMQ_DONTWAIT) >= 0) {
    // An event is two frames: its number and value, then the endpoint.
    if (zmq_msg_more(&frame)) {
      again = m_nConnections++ > 0;
    }
  }
  zmq_msg_close(&frame);
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (again && m_nCursor > 0) {
    m_Counters.resent += m_nCursor;
    m_nCursor = 0;
    m_LastRewind = m_LastProgress = Clock::now();
  }
}

void CStreamSender::Impl::run()
{
  bool blocked = false;
  for (;;) {
    zmq_msg_t message;
    bool due;
    {
      std::unique_lock<std::mutex> lock(m_Mutex);
      if (m_bStop) {
        return;
      }
      due = !blocked && nextToSendLocked(message);
      if (!due && m_Mode == Mode::Publish) {
        m_Changed.wait_for(lock, std::chrono::milliseconds(m_Options.flushMs));
        continue;
      }
    }
    blocked = false;
    if (due) {
      if (zmq_msg_send(&message, m_pSocket, ZMQ_DONTWAIT) >= 0) {
        sent();
      }
      else {
        zmq_msg_close(&message);
        if (m_Mode == Mode::Publish) {
          sent();
          std::lock_guard<std::mutex> lock(m_Mutex);
          ++m_Counters.dropped;
        }
        else {
          blocked = true;
        }
      }
    }
    if (m_Mode == Mode::Lossless) {
      zmq_pollitem_t items[] = {{m_pSocket, 0, ZMQ_POLLIN, 0}, {m_pMonitor, 0, ZMQ_POLLIN, 0}};
      zmq_poll(items, 2, due && !blocked ? 0 : kPollMs);
      takeReplies();
      takeConnections();
    }
  }
}

CStreamSender::CStreamSender(Mode mode, const std::string& endpoint, const StreamOptions& options)
  : m_pImpl(std::make_unique<Impl>(mode, endpoint, options))
{
}

CStreamSender::~CStreamSender() = default;

void CStreamSender::write(const unsigned char* bytes, std::size_t size, uint32_t records)
{
  m_pImpl->write(bytes, size, records);
}

void CStreamSender::close()
{
  m_pImpl->close();
}

StreamCounters CStreamSender::counters() const
{
  return m_pImpl->counters();
}

const std::string& CStreamSender::endpoint() const
{
  return m_pImpl->m_Endpoint;
}

std::string CStreamSender::boundEndpoint() const
{
  return m_pImpl->m_BoundEndpoint;
}

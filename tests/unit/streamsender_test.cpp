// The record stream's sender against a collector played by the test over a
// ROUTER socket on the loopback interface: numbering, acknowledgements,
// back-pressure, resending, refusal, and the monitoring stream.
// CTest labels: threads
#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "stream/streamprotocol.h"
#include "stream/streamsender.h"

#ifdef ACQBRIDGE_HAS_STREAMS
#include <zmq.h>

namespace {

using streamprotocol::Header;
using streamprotocol::Kind;

// A record-like block of n bytes whose contents tell it apart.
std::vector<unsigned char> block(std::size_t size, unsigned char seed)
{
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // The cast wraps at 256, so a seed of 254 gives 254, 255, 0 and so on. Blocks with different
    // seeds differ from their first byte.
    bytes[i] = static_cast<unsigned char>(seed + i);
  }
  return bytes;
}

// A message as taken from the socket. The peer is the routing frame a ROUTER puts in front, which
// reply() needs to address its answer; it is empty for messages of a single frame, as a viewer
// gets them.
struct Received
{
  std::string peer;
  Header header;
  std::vector<unsigned char> payload;
};

// The collector's end: a ROUTER bound to a loopback port (a free one unless
// given), or a viewer's SUB socket.
class TestCollector
{
public:
  // A ROUTER bound to endpoint, a free loopback port by default.
  explicit TestCollector(const std::string& endpoint = "tcp://127.0.0.1:*") : TestCollector(ZMQ_ROUTER, endpoint) {}
  // Only a ROUTER is bound here. A SUB socket is left unconnected for the test to subscribe and
  // connect, and its endpoint() stays empty.
  explicit TestCollector(int type, const std::string& endpoint = "tcp://127.0.0.1:*")
  {
    m_pContext = zmq_ctx_new();
    m_pSocket = zmq_socket(m_pContext, type);
    // With no linger, replies still unsent are dropped at close; otherwise zmq_ctx_term could wait
    // for a peer that has gone.
    int linger = 0;
    zmq_setsockopt(m_pSocket, ZMQ_LINGER, &linger, sizeof linger);
    if (type == ZMQ_ROUTER) {
      EXPECT_EQ(0, zmq_bind(m_pSocket, endpoint.c_str()));
      char endpoint[256];
      std::size_t size = sizeof endpoint;
      // Reads back the address really bound, since the default asks for port "*" and the sender
      // under test needs the actual number. The local buffer hides the parameter of the same name.
      zmq_getsockopt(m_pSocket, ZMQ_LAST_ENDPOINT, endpoint, &size);
      m_Endpoint = endpoint;
    }
  }
  ~TestCollector()
  {
    // The socket has to be closed first, because zmq_ctx_term blocks while the context still has
    // open sockets.
    zmq_close(m_pSocket);
    zmq_ctx_term(m_pContext);
  }
  void* socket() { return m_pSocket; }
  const std::string& endpoint() const { return m_Endpoint; }

  // The next message, or false after timeoutMs without one.
  bool receive(Received& message, int timeoutMs = 5000)
  {
    zmq_pollitem_t item{m_pSocket, 0, ZMQ_POLLIN, 0};
    // On a time-out the message is left untouched, so a caller that drains the socket in a loop
    // can still reply to the last one it took.
    if (zmq_poll(&item, 1, timeoutMs) <= 0) {
      return false;
    }
    std::vector<std::vector<unsigned char>> frames;
    int more = 1;
    // ZeroMQ delivers a multi-part message whole, so once poll reports the first frame the
    // remaining ones can be received without another time limit.
    while (more) {
      zmq_msg_t frame;
      zmq_msg_init(&frame);
      zmq_msg_recv(&frame, m_pSocket, 0);
      const unsigned char* data = static_cast<const unsigned char*>(zmq_msg_data(&frame));
      // The bytes are copied out because the frame's memory is released by zmq_msg_close.
      frames.emplace_back(data, data + zmq_msg_size(&frame));
      more = zmq_msg_more(&frame);
      zmq_msg_close(&frame);
    }
    // The protocol's header and payload share the last frame, whether or not a routing frame came
    // before it.
    const std::vector<unsigned char>& body = frames.back();
    message.peer = frames.size() > 1 ? std::string(frames[0].begin(), frames[0].end()) : "";
    EXPECT_TRUE(streamprotocol::decodeHeader(body.data(), body.size(), message.header));
    message.payload.assign(body.begin() + streamprotocol::kHeaderSize, body.end());
    return true;
  }

  // An acknowledgement carries the number of the next message expected, not that of the last one
  // taken. The stream id is echoed from the message being answered.
  void reply(const Received& to, Kind kind, uint64_t sequence, uint32_t flags = 0, const std::string& text = "")
  {
    Header header;
    header.kind = kind;
    header.streamId = to.header.streamId;
    header.sequence = sequence;
    header.flags = flags;
    std::vector<unsigned char> message = streamprotocol::makeMessage(header, text);
    // A ROUTER uses the first frame to choose the connection and removes it, so the peer must go
    // out before the body and with ZMQ_SNDMORE.
    zmq_send(m_pSocket, to.peer.data(), to.peer.size(), ZMQ_SNDMORE);
    zmq_send(m_pSocket, message.data(), message.size(), 0);
  }

  // Takes and acknowledges every message until the end mark; answers them all.
  std::vector<Received> collectToEnd()
  {
    std::vector<Received> messages;
    Received message;
    // Also ends when nothing arrives for the default five seconds, so a sender that stalls gives a
    // short list and failing checks, not a hang.
    while (receive(message)) {
      reply(message, Kind::Ack, message.header.sequence + 1);
      messages.push_back(message);
      if (message.header.kind == Kind::End) {
        break;
      }
    }
    return messages;
  }

private:
  void* m_pContext;
  void* m_pSocket;
  std::string m_Endpoint;
};

// The time-out bounds how long a sender waits in a failing test; the source name comes back as the
// payload of the hello message.
StreamOptions quickOptions()
{
  StreamOptions options;
  options.timeoutMs = 5000;
  options.source = "crate-1";
  return options;
}

TEST(StreamSender, MessagesAreNumberedAndHoldWholeWritesInOrder)
{
  TestCollector collector;
  StreamOptions options = quickOptions();
  options.batchBytes = 1000;
  CStreamSender sender(CStreamSender::Mode::Lossless, collector.endpoint(), options);
  std::vector<unsigned char> expected;
  // Running totals after each write: 2500 after the first, then 2591 after the second, which is 90
  // + 1 bytes long. A message may only end at one of these offsets.
  std::vector<std::size_t> writeEnds;
  for (int i = 0; i < 200; ++i) {
    // Every seventh write is larger than a batch and holds three records.
    std::vector<unsigned char> bytes = block(i % 7 == 0 ? 2500 : 90 + i % 13, static_cast<unsigned char>(i));
    sender.write(bytes.data(), bytes.size(), i % 7 == 0 ? 3 : 1);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    writeEnds.push_back(expected.size());
  }
  // close() waits for the end mark's acknowledgement, which this thread gives in collectToEnd, so
  // it has to run on another one. get() below also rethrows anything close() threw.
  auto closing = std::async(std::launch::async, [&] { sender.close(); });
  std::vector<Received> messages = collector.collectToEnd();
  closing.get();

  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(Kind::Hello, messages.front().header.kind);
  EXPECT_EQ("crate-1", std::string(messages.front().payload.begin(), messages.front().payload.end()));
  std::vector<unsigned char> got;
  uint64_t nextRecord = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Header& header = messages[i].header;
    // One numbering runs through all kinds, starting with the hello as message 0, so a gap or a
    // repeat would show here.
    EXPECT_EQ(i, header.sequence);
    EXPECT_EQ(messages[0].header.streamId, header.streamId);
    if (header.kind == Kind::Data) {
      // Records are counted separately from messages: firstRecord is the sum of the records in all
      // earlier data messages, and the end mark carries the total.
      EXPECT_EQ(nextRecord, header.firstRecord);
      nextRecord += header.records;
      got.insert(got.end(), messages[i].payload.begin(), messages[i].payload.end());
      // A message ends where a write ended.
      EXPECT_NE(writeEnds.end(), std::find(writeEnds.begin(), writeEnds.end(), got.size()));
    }
  }
  EXPECT_EQ(expected, got);
  EXPECT_EQ(Kind::End, messages.back().header.kind);
  EXPECT_EQ(nextRecord, messages.back().header.firstRecord);
  // Of the indices 0 to 199, 29 are multiples of seven, and each of those writes adds two records
  // beyond the one counted for it: 200 + 58 = 258.
  EXPECT_EQ(200u + 2 * 29, nextRecord);
  StreamCounters counters = sender.counters();
  EXPECT_EQ(nextRecord, counters.records);
  // The hello and the end mark count as messages too, and all of them were acknowledged before
  // close() returned.
  EXPECT_EQ(messages.size(), counters.messages);
  EXPECT_EQ(messages.size(), counters.acknowledged);
  // Once its end mark is acknowledged the producer says it closes.
  Received closed;
  ASSERT_TRUE(collector.receive(closed));
  EXPECT_EQ(Kind::Closed, closed.header.kind);
  EXPECT_EQ(messages[0].header.streamId, closed.header.streamId);
}

TEST(StreamSender, ABatchLeavesWithinTheFlushTimeWithoutMoreWrites)
{
  TestCollector collector;
  StreamOptions options = quickOptions();
  // Neither a second write nor close() follows, so only this timer can push the 100 bytes out.
  options.flushMs = 5;
  CStreamSender sender(CStreamSender::Mode::Lossless, collector.endpoint(), options);
  std::vector<unsigned char> bytes = block(100, 1);
  sender.write(bytes.data(), bytes.size(), 1);
  Received message;
  ASSERT_TRUE(collector.receive(message));
  EXPECT_EQ(Kind::Hello, message.header.kind);
  // The hello has not been acknowledged at this point, so data must not wait for that.
  ASSERT_TRUE(collector.receive(message, 2000));
  EXPECT_EQ(Kind::Data, message.header.kind);
  EXPECT_EQ(bytes, message.payload);
}

TEST(StreamSender, AFullWindowMakesWriteWaitThenFailWhole)
{
  TestCollector collector;
  StreamOptions options = quickOptions();
  // Four writes of 1000 bytes make 4000 and fit into the window; the fifth would make 5000, so it
  // waits its 200 ms and fails.
  options.windowBytes = 4096;
  options.batchBytes = 1024;
  options.timeoutMs = 200;
  CStreamSender sender(CStreamSender::Mode::Lossless, collector.endpoint(), options);
  std::vector<unsigned char> bytes = block(1000, 2);
  int written = 0;
  try {
    for (; written < 100; ++written) {
      sender.write(bytes.data(), bytes.size(), 1);
    }
    FAIL() << "no time-out";
  }
  catch (const CStreamError& error) {
    EXPECT_EQ(StreamErrorCode::Timeout, error.code());
    EXPECT_NE(std::string::npos, std::string(error.what()).find("timed out after 200 ms")) << error.what();
  }
  // The exception leaves the loop before the increment, so written counts only the writes that
  // succeeded.
  EXPECT_EQ(4, written);
  StreamCounters counters = sender.counters();
  // The failed write leaves nothing of itself behind, neither its bytes nor its record, so a
  // caller may safely count it as not sent.
  EXPECT_EQ(4u, counters.records);
  EXPECT_EQ(1u, counters.waits);

  // Acknowledging everything received makes room again.
  Received message;
  uint64_t last = 0;
  // Reads until the socket has been quiet for 300 ms. The time-out does not change message, so its
  // peer and stream id serve for the reply below.
  while (collector.receive(message, 300)) {
    last = message.header.sequence;
  }
  // Acknowledgements are cumulative, so this one covers all messages up to last and empties the
  // window.
  collector.reply(message, Kind::Ack, last + 1);
  // The acknowledgement may still be on its way; the write then waits for it within its time limit
  // instead of failing at once.
  sender.write(bytes.data(), bytes.size(), 1);
  EXPECT_EQ(5u, sender.counters().records);
}

TEST(StreamSender, ASilentCollectorGetsTheUnacknowledgedMessagesAgain)
{
  TestCollector collector;
  StreamOptions options = quickOptions();
  options.resendMs = 100;
  CStreamSender sender(CStreamSender::Mode::Lossless, collector.endpoint(), options);
  std::vector<unsigned char> bytes = block(50, 3);
  sender.write(bytes.data(), bytes.size(), 1);
  auto closing = std::async(std::launch::async, [&] { sender.close(); });
  // Hello, data, end: taken without an answer, as by a collector that dies,
  // until each has come twice. A slow machine may resend the first two before
  // the end mark is sent at all, so only the order of first arrivals is fixed.
  std::vector<uint64_t> firstArrivals;
  // Counts how often each sequence number came. The three expected are 0 for the hello, 1 for the
  // data and 2 for the end mark.
  std::map<uint64_t, int> arrivals;
  Received message;
  const auto seenTwice = [&] {
    // The size check matters: before the end mark has come, two messages seen twice would already
    // satisfy all_of.
    return arrivals.size() == 3 && std::all_of(arrivals.begin(), arrivals.end(),
                                               [](const auto& entry) { return entry.second >= 2; });
  };
  while (!seenTwice() && collector.receive(message, 3000)) {
    // The postfix increment yields the old count, so a number enters firstArrivals only the first
    // time it is seen.
    if (arrivals[message.header.sequence]++ == 0) {
      firstArrivals.push_back(message.header.sequence);
    }
  }
  EXPECT_EQ((std::vector<uint64_t>{0, 1, 2}), firstArrivals);
  EXPECT_TRUE(seenTwice());
  // A single acknowledgement of 3 covers messages 0, 1 and 2 and lets the waiting close() return.
  collector.reply(message, Kind::Ack, 3);
  closing.get();
  EXPECT_GE(sender.counters().resent, 3u);
}

TEST(StreamSender, ACollectorStartedAgainGetsTheUnacknowledgedMessagesAtOnce)
{
  auto first = std::make_unique<TestCollector>();
  // Copied, because the collector that owns the string is destroyed before the second one binds to
  // the same port.
  const std::string endpoint = first->endpoint();
  StreamOptions options = quickOptions();
  options.resendMs = 60000;   // far beyond the waits below: silence is not what makes it send again
  CStreamSender sender(CStreamSender::Mode::Lossless, endpoint, options);
  std::vector<unsigned char> bytes = block(100, 7);
  sender.write(bytes.data(), bytes.size(), 1);
  Received message;
  // Takes the hello and the data, so both have reached the first collector and can only come to
  // the second by being sent again.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(first->receive(message));
  }
  // Taken, never acknowledged: the collector dies and another takes its port.
  first.reset();
  TestCollector second(endpoint);
  // The longer limit leaves time for ZeroMQ to notice the lost connection and connect anew.
  ASSERT_TRUE(second.receive(message, 10000));
  EXPECT_EQ(Kind::Hello, message.header.kind);
  ASSERT_TRUE(second.receive(message));
  // The stream continues with its old numbers; a new connection does not restart them.
  EXPECT_EQ(1u, message.header.sequence);
  EXPECT_EQ(bytes, message.payload);
}

TEST(StreamSender, AnAckAskingForAResendRewindsToTheFirstUnacknowledged)
{
  TestCollector collector;
  StreamOptions options = quickOptions();
  // Puts the timed resend out of reach, so only the flag in the acknowledgement can cause one.
  options.resendMs = 60000;
  // Each write of 100 bytes fills a batch, so the three become messages 1, 2 and 3 after the
  // hello, with records 0, 1 and 2.
  options.batchBytes = 100;
  CStreamSender sender(CStreamSender::Mode::Lossless, collector.endpoint(), options);
  std::vector<unsigned char> bytes = block(100, 4);
  for (int i = 0; i < 3; ++i) {
    sender.write(bytes.data(), bytes.size(), 1);
  }
  Received message;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(collector.receive(message));
  }
  // Messages 0 and 1 taken; 2 went missing.
  collector.reply(message, Kind::Ack, 2, streamprotocol::kFlagResend);
  ASSERT_TRUE(collector.receive(message));
  // Message 1 held record 0, so message 2 starts with record 1. Had the sender rewound to the
  // beginning, the hello would have come instead.
  EXPECT_EQ(2u, message.header.sequence);
  EXPECT_EQ(1u, message.header.firstRecord);
}

TEST(StreamSender, ARefusalFailsTheNextWriteWithItsReason)
{
  TestCollector collector;
  CStreamSender sender(CStreamSender::Mode::Lossless, collector.endpoint(), quickOptions());
  Received hello;
  // The hello has to be taken first: the refusal is addressed with its peer and stream id.
  ASSERT_TRUE(collector.receive(hello));
  collector.reply(hello, Kind::Refuse, 0, 0, "digitizerid 3 is already sent by crate-2");
  std::vector<unsigned char> bytes = block(10, 5);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  try {
    // The refusal reaches the sender at some later moment, so a few writes may still succeed. The
    // loop repeats them until one throws, with the deadline as its limit.
    while (std::chrono::steady_clock::now() < deadline) {
      sender.write(bytes.data(), bytes.size(), 1);
    }
    FAIL() << "no refusal";
  }
  catch (const CStreamError& error) {
    EXPECT_EQ(StreamErrorCode::Refused, error.code());
    EXPECT_NE(std::string::npos, std::string(error.what()).find("digitizerid 3 is already sent by crate-2"));
  }
}

TEST(StreamSender, EndpointsZeroMqRefusesAreErrors)
{
  for (const char* endpoint : {"tcp://", "nonsense", "tcp://127.0.0.1:notaport"}) {
    try {
      // A publisher binds its endpoint in the constructor, so a bad address is reported there and
      // not at the first write.
      CStreamSender sender(CStreamSender::Mode::Publish, endpoint, quickOptions());
      ADD_FAILURE() << endpoint;
    }
    catch (const CStreamError& error) {
      EXPECT_EQ(StreamErrorCode::Endpoint, error.code()) << endpoint;
      // A find() result of 0 means the text starts with this prefix, which must name the endpoint
      // as given; the reason after it is ZeroMQ's and is not compared.
      EXPECT_EQ(0, std::string(error.what()).find(std::string("Cannot bind ") + endpoint + ": ")) << error.what();
    }
  }
}

TEST(StreamSender, PublishNeverWaitsAndViewersSeeNumberedMessages)
{
  StreamOptions options = quickOptions();
  // Room for 64 blocks of 1024 bytes. The 2000 writes below come to more than 31 times that, with
  // no one to acknowledge them.
  options.windowBytes = 64 * 1024;
  options.batchBytes = 1024;
  CStreamSender publisher(CStreamSender::Mode::Publish, "tcp://127.0.0.1:*", options);
  ASSERT_EQ(0u, publisher.boundEndpoint().find("tcp://127.0.0.1:"));
  TestCollector viewer(ZMQ_SUB);
  // A filter of length zero matches all messages; a SUB socket without a subscription receives
  // nothing.
  zmq_setsockopt(viewer.socket(), ZMQ_SUBSCRIBE, "", 0);
  ASSERT_EQ(0, zmq_connect(viewer.socket(), publisher.boundEndpoint().c_str()));
  // Nobody listens at first: writes go on regardless, far past the window.
  std::vector<unsigned char> bytes = block(1024, 6);
  for (int i = 0; i < 2000; ++i) {
    publisher.write(bytes.data(), bytes.size(), 1);
  }
  Received message;
  uint64_t previous = 0;
  int received = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Connecting and subscribing complete in the background, and what was published before is lost
  // to the viewer. So the test keeps publishing until three messages have got through.
  while (received < 3 && std::chrono::steady_clock::now() < deadline) {
    publisher.write(bytes.data(), bytes.size(), 1);
    if (viewer.receive(message, 10)) {
      EXPECT_EQ(Kind::Data, message.header.kind);
      // Numbers must rise but may skip, since a publisher drops what a viewer does not take.
      EXPECT_TRUE(received == 0 || message.header.sequence > previous);
      // A block is exactly as large as a batch, so each message carries one block and can be
      // compared whole.
      EXPECT_EQ(bytes, message.payload);
      previous = message.header.sequence;
      ++received;
    }
  }
  EXPECT_EQ(3, received);
  publisher.close();
}

}

#else

// The class exists in such a build too, and its constructor throws before any connection matters,
// so nothing needs to listen at the endpoint.
TEST(StreamSender, ABuildWithoutZeroMqSaysStreamsAreNotAvailable)
{
  try {
    CStreamSender sender(CStreamSender::Mode::Lossless, "tcp://127.0.0.1:1", StreamOptions());
    FAIL() << "a stream without ZeroMQ";
  }
  catch (const CStreamError& error) {
    EXPECT_EQ(StreamErrorCode::Unsupported, error.code());
    EXPECT_STREQ("Streams are not available: this build of velkdigitizer has no ZeroMQ", error.what());
  }
}

#endif

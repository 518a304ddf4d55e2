// CStreamSender of a build without ZeroMQ: every stream is refused with a
// message that says why.
#include "stream/streamsender.h"

class CStreamSender::Impl
{
};

CStreamSender::CStreamSender(Mode, const std::string&, const StreamOptions&)
{
  throw CStreamError(StreamErrorCode::Unsupported,
                     "Streams are not available: this build of velkdigitizer has no ZeroMQ");
}

CStreamSender::~CStreamSender() = default;

void CStreamSender::write(const unsigned char*, std::size_t, uint32_t) {}

void CStreamSender::close() {}

StreamCounters CStreamSender::counters() const
{
  return StreamCounters();
}

const std::string& CStreamSender::endpoint() const
{
  static const std::string none;
  return none;
}

std::string CStreamSender::boundEndpoint() const
{
  return std::string();
}

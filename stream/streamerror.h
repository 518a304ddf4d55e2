// CStreamError: the failures of a record stream, by kind, for the command
// layer to turn into VELK STREAM error codes.
#ifndef STREAM_STREAMERROR_H
#define STREAM_STREAMERROR_H

#include <stdexcept>
#include <string>

enum class StreamErrorCode
{
  Unsupported,  // this build has no ZeroMQ
  Endpoint,     // the endpoint cannot be connected or bound
  Timeout,      // the collector took nothing for the whole time-out
  Refused,      // the collector refused the stream
};

class CStreamError : public std::runtime_error
{
public:
  CStreamError(StreamErrorCode code, const std::string& message)
    : std::runtime_error(message), m_Code(code)
  {
  }
  StreamErrorCode code() const { return m_Code; }
  // The code's word: UNSUPPORTED, ENDPOINT, TIMEOUT or REFUSED.
  const char* codeName() const;

private:
  StreamErrorCode m_Code;
};

#endif

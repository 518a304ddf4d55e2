// The words of the stream errors' codes.
#include "stream/streamerror.h"

const char* CStreamError::codeName() const
{
  switch (m_Code) {
  case StreamErrorCode::Unsupported:
    return "UNSUPPORTED";
  case StreamErrorCode::Endpoint:
    return "ENDPOINT";
  case StreamErrorCode::Timeout:
    return "TIMEOUT";
  case StreamErrorCode::Refused:
    return "REFUSED";
  }
  return "ERROR";
}

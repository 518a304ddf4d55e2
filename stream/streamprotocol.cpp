// Encoding and decoding of the stream messages' header.
#include "stream/streamprotocol.h"

#include <cstring>
#include "byteorder/littleendian.h"

namespace streamprotocol {

// Converts a Header to and from the leading bytes of a message: four magic bytes, then
// little-endian fields at fixed offsets, ending at byte 40. encodeHeader and decodeHeader must
// agree on every offset and width, and makeMessage puts an encoded header in front of a payload.
void encodeHeader(const Header& header, unsigned char* message)
{
  std::memcpy(message, kMagic, 4);
  byteorder::storeLittleEndian<4>(message + 4, static_cast<uint32_t>(header.kind));
  byteorder::storeLittleEndian<8>(message + 8, header.streamId);
  byteorder::storeLittleEndian<8>(message + 16, header.sequence);
  byteorder::storeLittleEndian<8>(message + 24, header.firstRecord);
  byteorder::storeLittleEndian<4>(message + 32, header.records);
  byteorder::storeLittleEndian<4>(message + 36, header.flags);
}

bool decodeHeader(const unsigned char* message, std::size_t size, Header& header)
{
  // The size is tested first, so the comparison does not read past a short message. On false,
  // header is left unchanged.
  if (size < kHeaderSize || std::memcmp(message, kMagic, 4) != 0) {
    return false;
  }
  header.kind = static_cast<Kind>(byteorder::loadLittleEndian<4>(message + 4));
  header.streamId = byteorder::loadLittleEndian<8>(message + 8);
  header.sequence = byteorder::loadLittleEndian<8>(message + 16);
  header.firstRecord = byteorder::loadLittleEndian<8>(message + 24);
  header.records = static_cast<uint32_t>(byteorder::loadLittleEndian<4>(message + 32));
  header.flags = static_cast<uint32_t>(byteorder::loadLittleEndian<4>(message + 36));
  return true;
}

std::vector<unsigned char> makeMessage(const Header& header, const std::string& payload)
{
  // encodeHeader writes without a size check, so the buffer gets its full length first. An empty
  // payload gives a message of the header alone.
  std::vector<unsigned char> message(kHeaderSize + payload.size());
  encodeHeader(header, message.data());
  std::memcpy(message.data() + kHeaderSize, payload.data(), payload.size());
  return message;
}

}

// Raw bytes as Tcl text, one character U+0000-U+00FF per byte.
#include "tclencap/bytetext.h"

namespace tclencap {

std::string byteTextUtf(const char* bytes, std::size_t length)
{
  std::string utf;
  utf.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // Where char is signed, a byte of 0x80 or above would otherwise be negative and pass the test
    // below as ASCII.
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte != 0 && byte < 0x80) {
      utf += static_cast<char>(byte);
    } else {
      // Byte 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      utf += static_cast<char>(0xC0 | byte >> 6);
      utf += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf;
}

Tcl_Obj* newByteText(const char* bytes, std::size_t length)
{
  const std::string utf = byteTextUtf(bytes, length);
  return Tcl_NewStringObj(utf.data(), static_cast<Tcl_Size>(utf.size()));
}

}

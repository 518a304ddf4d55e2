// Text that arrives as raw bytes (a board's information record, a data
// file's text fields) handed to Tcl with one character per byte: byte b
// becomes the character U+00b (ISO 8859-1), on Tcl 8.6 and Tcl 9 alike.
// Passing such bytes to Tcl_NewStringObj instead would let Tcl read them as
// its internal UTF-8, where bytes of 0x80 and above are not characters of
// their own and the two versions read them differently.
#ifndef TCLENCAP_BYTETEXT_H
#define TCLENCAP_BYTETEXT_H

#include <cstddef>
#include <string>
#include "tclencap/tclcompat.h"

namespace tclencap {

// Tcl's internal form of the bytes: bytes 0x01-0x7F as they are, every other
// byte as its two-byte UTF-8 sequence (NUL as C0 80, as Tcl keeps it).
std::string byteTextUtf(const char* bytes, std::size_t length);

// Answers a new string object of the bytes, with no reference taken.
Tcl_Obj* newByteText(const char* bytes, std::size_t length);

}

#endif

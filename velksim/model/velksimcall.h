// The one entry through which the VELKDigitizer and VELKComm front ends reach
// the simulated board model: every C operation passes its own name and its
// arguments, in order, to velksim::invoke.
#ifndef VELKSIM_CALL_H
#define VELKSIM_CALL_H

#include <cstdint>
#include <initializer_list>

namespace velksim {

// One argument of a library call: an integer of a fixed-width C type, an
// out-pointer to such an integer, or any other pointer (buffers, records).
class Arg
{
public:
  Arg(int32_t value) : m_kind(Kind::Signed), m_value(value) {}
  Arg(uint32_t value) : m_kind(Kind::Unsigned), m_value(value) {}
  Arg(uint16_t value) : m_kind(Kind::Unsigned), m_value(value) {}
  Arg(uint8_t value) : m_kind(Kind::Unsigned), m_value(value) {}
  Arg(int32_t* out) : m_kind(Kind::OutInt32), m_pointer(out) {}
  Arg(uint32_t* out) : m_kind(Kind::OutUInt32), m_pointer(out) {}
  Arg(uint16_t* out) : m_kind(Kind::OutUInt16), m_pointer(out) {}
  Arg(uint8_t* out) : m_kind(Kind::OutUInt8), m_pointer(out) {}
  Arg(const void* pointer) : m_kind(Kind::Pointer), m_pointer(const_cast<void*>(pointer)) {}

  bool isPointer() const { return m_kind >= Kind::OutInt32; }
  bool isNull() const { return m_pointer == nullptr; }
  // The integer argument's value (of its C type, so unsigned stays positive).
  int64_t value() const { return m_value; }
  template <typename T> T* pointer() const { return static_cast<T*>(m_pointer); }
  // Writes raw through an integer out-pointer, cut to the pointee's width.
  void put(uint32_t raw) const;

private:
  enum class Kind { Signed, Unsigned, OutInt32, OutUInt32, OutUInt16, OutUInt8, Pointer };

  Kind m_kind;
  int64_t m_value = 0;
  void* m_pointer = nullptr;
};

// Runs one library operation on the simulated boards: logs it, applies an
// injected fault, checks the arguments as the library does, and does the
// work. Returns the operation's error code.
int32_t invoke(const char* operation, std::initializer_list<Arg> args);

}

#endif

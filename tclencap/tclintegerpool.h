// CTCLIntegerPool: one shared Tcl integer value for each of 0 to 65535.
// Lists of samples hold mostly such small values; putting shared values
// into them instead of a new value per element saves an allocation and a
// release per element. A pool belongs to the thread of one interpreter,
// like the values it holds; at most 65536 values, made on first use.
#ifndef TCLENCAP_TCLINTEGERPOOL_H
#define TCLENCAP_TCLINTEGERPOOL_H

#include <cstdint>
#include <vector>
#include <tcl.h>
#include "tclencap/tclref.h"

class CTCLIntegerPool
{
public:
  static constexpr int64_t kSize = 65536;

  CTCLIntegerPool() = default;
  CTCLIntegerPool(const CTCLIntegerPool&) = delete;
  CTCLIntegerPool& operator=(const CTCLIntegerPool&) = delete;

  // A value holding the integer: the pool's shared one from 0 to 65535, a
  // new one with no reference taken otherwise. Whoever keeps it takes its
  // own reference.
  Tcl_Obj* integer(int64_t value)
  {
    if (value < 0 || value >= kSize) {
      return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value));
    }
    Tcl_Obj* shared = m_Values.empty() ? nullptr : m_Values[static_cast<std::size_t>(value)].get();
    return shared ? shared : makeShared(value);
  }

private:
  Tcl_Obj* makeShared(int64_t value);

  std::vector<CTCLRef> m_Values;
};

#endif

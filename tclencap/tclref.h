// CTCLRef: one reference on a Tcl value, taken when it is given and dropped
// when the holder goes, for hot paths that build or keep many values and
// need nothing of CTCLObject's interpreter binding or conversions.
// Copying takes another reference; moving hands the reference over and
// leaves the source empty. A value belongs to one thread, like every Tcl
// value: a CTCLRef is used on the thread that made its value.
#ifndef TCLENCAP_TCLREF_H
#define TCLENCAP_TCLREF_H

#include <utility>
#include "tclencap/tclcompat.h"

class CTCLRef
{
public:
  CTCLRef() = default;
  // Takes a reference on the value (none when it is null).
  explicit CTCLRef(Tcl_Obj* value) : m_pValue(value)
  {
    if (m_pValue) {
      Tcl_IncrRefCount(m_pValue);
    }
  }
  CTCLRef(const CTCLRef& rhs) : CTCLRef(rhs.m_pValue) {}
  CTCLRef(CTCLRef&& rhs) noexcept : m_pValue(std::exchange(rhs.m_pValue, nullptr)) {}
  ~CTCLRef() { reset(); }

  CTCLRef& operator=(CTCLRef rhs) noexcept
  {
    std::swap(m_pValue, rhs.m_pValue);
    return *this;
  }

  // The value, or null; the holder keeps its reference.
  Tcl_Obj* get() const { return m_pValue; }
  explicit operator bool() const { return m_pValue != nullptr; }

  // Drops the reference; the holder is empty afterwards.
  void reset()
  {
    if (m_pValue) {
      Tcl_DecrRefCount(m_pValue);
      m_pValue = nullptr;
    }
  }

  // Appends an element to the held list, which must not be shared (a list
  // this holder made); the list takes its own reference on the element.
  void append(Tcl_Obj* element) { Tcl_ListObjAppendElement(nullptr, m_pValue, element); }

private:
  Tcl_Obj* m_pValue = nullptr;
};

#endif

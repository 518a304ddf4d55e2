// CTCLIntegerPool: shared small integer values, made on first use.
#include "tclintegerpool.h"

CTCLIntegerPool::~CTCLIntegerPool()
{
  for (Tcl_Obj* value : m_Values) {
    if (value) {
      Tcl_DecrRefCount(value);
    }
  }
}

Tcl_Obj* CTCLIntegerPool::makeShared(int64_t value)
{
  if (m_Values.empty()) {
    m_Values.assign(static_cast<std::size_t>(kSize), nullptr);
  }
  Tcl_Obj* shared = Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value));
  Tcl_IncrRefCount(shared);
  m_Values[static_cast<std::size_t>(value)] = shared;
  return shared;
}

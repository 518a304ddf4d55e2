// CTCLIntegerPool: shared small integer values, made on first use.
#include "tclencap/tclintegerpool.h"

Tcl_Obj* CTCLIntegerPool::makeShared(int64_t value)
{
  if (m_Values.empty()) {
    m_Values.resize(static_cast<std::size_t>(kSize));
  }
  CTCLRef& shared = m_Values[static_cast<std::size_t>(value)];
  shared = CTCLRef(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value)));
  return shared.get();
}

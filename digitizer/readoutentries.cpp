// Readout entries: the integers and channel entries of both readouts' results.
#include "digitizer/readoutentries.h"

Tcl_Obj* intObj(uint32_t value)
{
  return Tcl_NewIntObj(static_cast<int32_t>(value));
}

Tcl_Obj* channelEntry(CTCLIntegerPool& integers, uint32_t count, int code, Tcl_Obj* bytes)
{
  Tcl_Obj* items[] = {integers.integer(static_cast<int32_t>(count)), integers.integer(code), bytes};
  return Tcl_NewListObj(3, items);
}

// Readout entries: the pieces of a readout's result that readEvents and
// readEvents316 build alike. Each answers a new object with no reference
// taken.
#ifndef DIGITIZER_READOUTENTRIES_H
#define DIGITIZER_READOUTENTRIES_H

#include <cstdint>
#include "tclencap/tclcompat.h"
#include "tclencap/tclintegerpool.h"

// A 32-bit word of an event as a Tcl integer, read as signed.
Tcl_Obj* intObj(uint32_t value);

// The entry of one channel: its count, its sample code and its bytes; the
// count and code are the pool's shared values, as nearly every entry of a
// readout holds the same two. The count reads as a signed 32-bit value, as
// the event's other integers do.
Tcl_Obj* channelEntry(CTCLIntegerPool& integers, uint32_t count, int code, Tcl_Obj* bytes);

#endif

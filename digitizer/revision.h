// The two revisions of the velkdigitizer package. The current revision is the
// default; the earlier one, built for 32-bit Windows, is chosen with the build
// option ACQBRIDGE_EARLIER_REVISION. It creates no VELK::binaryin command and
// has its own connection types, of which only type 1 reaches a board through
// a node and a VME address.
#ifndef DIGITIZER_REVISION_H
#define DIGITIZER_REVISION_H

#include <cstdint>

// Whether `open` of this connection type takes a node and a VME address.
inline bool connectionTakesNode(int32_t type)
{
#ifdef ACQBRIDGE_EARLIER_REVISION
  return type == 1;
#else
  return type != 0;
#endif
}

#endif

// Small portability layer over tcl.h: the size type of list and string
// lengths, which is int before Tcl 8.7 and Tcl_Size from then on.
#ifndef TCLENCAP_TCLCOMPAT_H
#define TCLENCAP_TCLCOMPAT_H

#include <tcl.h>

#ifndef TCL_SIZE_MAX
typedef int Tcl_Size;
#endif

#endif

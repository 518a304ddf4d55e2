// Small portability layer over tcl.h for the points where Tcl 8.6 and Tcl 9
// differ: the size type of list and string lengths, the version text that
// accepts "this version or any later one", and how a program that owns its
// Tcl library fills the stub table.
#ifndef TCLENCAP_TCLCOMPAT_H
#define TCLENCAP_TCLCOMPAT_H

#include <tcl.h>

// Lengths are int before Tcl 8.7 and Tcl_Size from then on.
#ifndef TCL_SIZE_MAX
typedef int Tcl_Size;
#endif

// The argument of a Tcl_FreeProc: char* before Tcl 9, void* from then on.
#if TCL_MAJOR_VERSION >= 9
typedef void* TclcompatFreeBlock;
#else
typedef char* TclcompatFreeBlock;
#endif

// The version requirement for Tcl_InitStubs that accepts the given version
// or any later one. Tcl 9 reads a plain "8.5" as 8.5 up to but not including
// 9, so there the requirement is the open range "8.5-"; Tcl 8 keeps the plain
// form (and the messages it gives).
#if TCL_MAJOR_VERSION >= 9
#define TCLCOMPAT_THIS_OR_LATER(version) version "-"
#else
#define TCLCOMPAT_THIS_OR_LATER(version) version
#endif

// The type of the values Tcl makes for small integers, taken from such a
// value: Tcl 9 no longer registers it under the name "int", so
// Tcl_GetObjType("int") would give a null pointer there.
inline const Tcl_ObjType* tclcompatIntType()
{
  Tcl_Obj* probe = Tcl_NewWideIntObj(0);
  Tcl_IncrRefCount(probe);
  const Tcl_ObjType* type = probe->typePtr;
  Tcl_DecrRefCount(probe);
  return type;
}

#ifndef USE_TCL_STUBS
// For a program that links the Tcl library itself (the unit tests, the
// fuzzer): fills the stub table that the code under test calls through.
// Without USE_TCL_STUBS tcl.h turns Tcl_InitStubs into a version check, so
// the stub library's own function is called by its parenthesised name; Tcl 9's
// also takes the stub table's magic number.
inline const char* tclcompatFillStubTable(Tcl_Interp* pInterp)
{
#if TCL_MAJOR_VERSION >= 9
  return (Tcl_InitStubs)(pInterp, TCLCOMPAT_THIS_OR_LATER("8.5"),
                         TCL_MAJOR_VERSION << 8 | TCL_MINOR_VERSION << 16, TCL_STUB_MAGIC);
#else
  return (Tcl_InitStubs)(pInterp, "8.5", 0);
#endif
}
#endif

#endif

// The dllpull extension: one command, `dllpull path`, that loads a shared
// library into the process through Tcl's file-system loader and keeps it
// loaded, so a script can bring in a library before the extension that
// needs it. No initialisation routine of the loaded library is called.
#include <cstdio>
#include "tclencap/tclcompat.h"

namespace {

const char kPackageName[] = "dllpull";
const char kPackageVersion[] = "1.0";
// The lowest Tcl whose stub table holds every entry this file calls: the
// loader call, Tcl_FSLoadFile, came with 8.4 (Tcl_LoadFile, which a Tcl 9
// build calls instead, with 8.6); any later version is accepted.
#if TCL_MAJOR_VERSION < 9
const char kTclVersion[] = "8.4";
#else
const char kTclVersion[] = TCLCOMPAT_THIS_OR_LATER("8.6");
#endif
const char kUsage[] = "dllpull requires only one parameter: the library path";

// A failed load is reported in the result only: the command still succeeds,
// with Tcl's load message followed by the status and the path.
void reportLoadFailure(Tcl_Interp* pInterp, int status, Tcl_Obj* pPath)
{
  char statusText[TCL_INTEGER_SPACE + 3];
  std::snprintf(statusText, sizeof statusText, " %d ", status);
  Tcl_AppendResult(pInterp, statusText, " attempting to load ",
                   Tcl_GetStringFromObj(pPath, nullptr), static_cast<char*>(nullptr));
}

// Loads the library without looking up any symbol. The load handle and the
// unload routine are dropped on purpose: the library stays in the process
// until it ends. Tcl 9 has only the newer loader call.
int loadLibrary(Tcl_Interp* pInterp, Tcl_Obj* pPath)
{
  Tcl_LoadHandle handle = nullptr;
#if TCL_MAJOR_VERSION < 9
  Tcl_PackageInitProc* pSymbol = nullptr;
  Tcl_FSUnloadFileProc* pUnload = nullptr;
  return Tcl_FSLoadFile(pInterp, pPath, nullptr, nullptr, &pSymbol, &pSymbol, &handle, &pUnload);
#else
  return Tcl_LoadFile(pInterp, pPath, nullptr, 0, nullptr, &handle);
#endif
}

int dllpullCommand(ClientData, Tcl_Interp* pInterp, int objc, Tcl_Obj* const objv[])
{
  if (objc != 2) {
    Tcl_WrongNumArgs(pInterp, objc, objv, kUsage);
    return TCL_ERROR;
  }
  int status = loadLibrary(pInterp, objv[1]);
  if (status != TCL_OK) {
    reportLoadFailure(pInterp, status, objv[1]);
  }
  return TCL_OK;
}

}

extern "C" DLLEXPORT int Dllpull_Init(Tcl_Interp* pInterp)
{
  // Without the stub table no Tcl call can be made, not even to set a result.
  if (!Tcl_InitStubs(pInterp, kTclVersion, 0)) {
    std::fputs("Failed to initialize the Tcl stubs interface\n", stderr);
    return TCL_ERROR;
  }
  if (Tcl_PkgProvide(pInterp, kPackageName, kPackageVersion) != TCL_OK) {
    char message[128];
    std::snprintf(message, sizeof message, "Failed to provide package %s version %s\n",
                  kPackageName, kPackageVersion);
    Tcl_SetResult(pInterp, message, TCL_VOLATILE);
    return TCL_ERROR;
  }
  if (!Tcl_CreateObjCommand(pInterp, kPackageName, dllpullCommand, nullptr, nullptr)) {
    Tcl_SetResult(pInterp, const_cast<char*>("Failed to create dllpull command"), TCL_VOLATILE);
    return TCL_ERROR;
  }
  return TCL_OK;
}

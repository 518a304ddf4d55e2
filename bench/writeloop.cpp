// The physical limit of writing a data file: a bare C loop that makes the
// same write calls as VELK::binaryout write (one per record, through the same
// descriptor calls) with bytes it already holds. Loaded by the benchmarks as
// the Tcl command
//   benchwriteloop path record count
// which writes the byte array record count times to a new file at path and
// returns count.
#include <cstddef>
#include <cstdint>
#include "recordformat/datafile.h"
#include "recordformat/recorderror.h"
#include "tclencap/tclcompat.h"

namespace {

int writeLoopCommand(ClientData, Tcl_Interp* pInterp, int objc, Tcl_Obj* const objv[])
{
  Tcl_WideInt count;
  if (objc != 4 || Tcl_GetWideIntFromObj(pInterp, objv[3], &count) != TCL_OK) {
    Tcl_WrongNumArgs(pInterp, 1, objv, "path record count");
    return TCL_ERROR;
  }
  Tcl_Size size;
  const unsigned char* record = Tcl_GetByteArrayFromObj(objv[2], &size);
  try {
    CDataFile file(Tcl_GetString(objv[1]), CDataFile::Mode::Replace);
    for (Tcl_WideInt i = 0; i < count; ++i) {
      if (writeToFile(file.descriptor(), record, static_cast<std::size_t>(size)) != size) {
        Tcl_SetObjResult(pInterp, Tcl_NewStringObj("write failed", -1));
        return TCL_ERROR;
      }
    }
  }
  catch (const CRecordError& failure) {
    Tcl_SetObjResult(pInterp, Tcl_NewStringObj(failure.what(), -1));
    return TCL_ERROR;
  }
  Tcl_SetObjResult(pInterp, Tcl_NewWideIntObj(count));
  return TCL_OK;
}

}

extern "C" DLLEXPORT int Benchwriteloop_Init(Tcl_Interp* pInterp)
{
  if (!Tcl_InitStubs(pInterp, TCLCOMPAT_THIS_OR_LATER("8.5"), 0)) {
    return TCL_ERROR;
  }
  Tcl_CreateObjCommand(pInterp, "benchwriteloop", writeLoopCommand, nullptr, nullptr);
  return TCL_OK;
}

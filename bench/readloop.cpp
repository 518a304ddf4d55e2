// The physical limit of reading a data file: a bare C loop that makes the
// same read calls as VELK::binaryin read (header, fixed part, each array, one
// call each, through the same descriptor calls) and builds nothing from the
// bytes. Loaded by the benchmarks as the Tcl command
//   benchreadloop path
// which reads the whole file and returns the number of records.
#include <cstdint>
#include <string>
#include <vector>
#include "recordformat/datafile.h"
#include "byteorder/littleendian.h"
#include "recordformat/recordlayout.h"
#include "tclencap/tclcompat.h"

namespace {

bool readWhole(int descriptor, std::vector<unsigned char>& buffer, std::size_t size)
{
  if (buffer.size() < size) {
    buffer.resize(size);
  }
  return size == 0 || readFromFile(descriptor, buffer.data(), size) == static_cast<int64_t>(size);
}

// Reads every record of the file; -1 on a read error or a malformed record.
long readAll(const std::string& path)
{
  CDataFile file(path);
  std::vector<unsigned char> header(kRecordHeaderSize);
  std::vector<unsigned char> piece;
  long records = 0;
  while (readFromFile(file.descriptor(), header.data(), header.size()) ==
         static_cast<int64_t>(header.size())) {
    const RecordLayout* layout = findRecordLayout(byteorder::readLittleEndian32(header.data() + 4));
    if (!layout || !readWhole(file.descriptor(), piece, fixedPartSize(*layout))) {
      return -1;
    }
    uint32_t count = elementCount(*layout, piece.data());
    for (const ArrayLayout& array : layout->arrays) {
      if (!readWhole(file.descriptor(), piece, count * array.elementType->size)) {
        return -1;
      }
    }
    ++records;
  }
  return records;
}

int readLoopCommand(ClientData, Tcl_Interp* pInterp, int objc, Tcl_Obj* const objv[])
{
  if (objc != 2) {
    Tcl_WrongNumArgs(pInterp, 1, objv, "path");
    return TCL_ERROR;
  }
  try {
    Tcl_SetObjResult(pInterp, Tcl_NewWideIntObj(readAll(Tcl_GetString(objv[1]))));
    return TCL_OK;
  }
  catch (const std::exception& failure) {
    Tcl_SetObjResult(pInterp, Tcl_NewStringObj(failure.what(), -1));
    return TCL_ERROR;
  }
}

}

extern "C" DLLEXPORT int Benchreadloop_Init(Tcl_Interp* pInterp)
{
  if (!Tcl_InitStubs(pInterp, TCLCOMPAT_THIS_OR_LATER("8.5"), 0)) {
    return TCL_ERROR;
  }
  Tcl_CreateObjCommand(pInterp, "benchreadloop", readLoopCommand, nullptr, nullptr);
  return TCL_OK;
}

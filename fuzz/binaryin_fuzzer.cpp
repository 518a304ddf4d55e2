// libFuzzer target of the data-file reader: every input is written out as a
// data file and read record by record to its end, going on after format
// errors as a script may, so that AddressSanitizer sees every path through
// the reader with arbitrary bytes, counts and truncation points.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include "binaryin/datafile.h"
#include "binaryin/recordreader.h"
#include "tclencap/tclcompat.h"

namespace {

// Tcl's library state with a filled stub table, made once per process.
void startTcl()
{
  static Tcl_Interp* interp = [] {
    Tcl_FindExecutable(nullptr);
    Tcl_Interp* created = Tcl_CreateInterp();
    if (!tclcompatFillStubTable(created)) {
      throw std::runtime_error("Tcl stub initialisation failed");
    }
    return created;
  }();
  (void)interp;
}

// A file of this process's own, rewritten for every input.
const std::string& scratchPath()
{
  static const std::string path =
    (std::filesystem::temp_directory_path() /
     ("binaryin_fuzz_" + std::to_string(std::random_device{}()) + ".dat")).string();
  return path;
}

void writeInput(const uint8_t* data, std::size_t size)
{
  std::ofstream(scratchPath(), std::ios::binary | std::ios::trunc)
    .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// One reader for all inputs, as an interpreter keeps one for all its files.
CRecordReader& reader()
{
  static CRecordReader instance;
  return instance;
}

// Reads to the end of the file. Every read that is not the end consumes at
// least one byte, so the loop ends.
void readAllRecords(int descriptor)
{
  for (;;) {
    try {
      if (!reader().read(descriptor)) {
        return;
      }
    }
    catch (const std::string&) {
    }
  }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
  startTcl();
  writeInput(data, size);
  CDataFile file(scratchPath());
  readAllRecords(file.descriptor());
  return 0;
}

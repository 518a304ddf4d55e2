// libFuzzer target of the data-file reader: every input is written out as a
// data file and read record by record to its end, going on after format
// errors as a script may, so that AddressSanitizer sees every path through
// the reader with arbitrary bytes, counts and truncation points. The file is
// removed as soon as it is open, so no input outlives its run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include "recordformat/datafile.h"
#include "recordformat/recorderror.h"
#include "recordformat/recordreader.h"

namespace {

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

// Reads to the end of the file, going on after format errors. Every read
// that is not the end consumes at least one byte, so the loop ends. Any
// other error (a failed read of a plain file, or a kind the reader does not
// document) escapes and is a finding.
void readAllRecords(int descriptor)
{
  for (;;) {
    try {
      if (!readRecord(descriptor)) {
        return;
      }
    }
    catch (const CRecordError& error) {
      if (error.code() != RecordErrorCode::Format) {
        throw;
      }
    }
  }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
  writeInput(data, size);
  CDataFile file(scratchPath());
  std::filesystem::remove(scratchPath());
  readAllRecords(file.descriptor());
  return 0;
}

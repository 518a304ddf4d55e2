// Descriptor calls of the data-file reader: the C run-time's low-level file
// calls, with the Windows spelling and binary mode where that applies.
#include "datafile.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

int openReadOnly(const char* path)
{
#ifdef _WIN32
  return _open(path, _O_RDONLY | _O_BINARY);
#else
  return open(path, O_RDONLY);
#endif
}

void closeDescriptor(int descriptor)
{
#ifdef _WIN32
  _close(descriptor);
#else
  close(descriptor);
#endif
}

}

CDataFile::CDataFile(std::string path)
  : m_Path(std::move(path)), m_nDescriptor(openReadOnly(m_Path.c_str()))
{
  if (m_nDescriptor < 0) {
    int error = lastSystemError();
    throw systemError(error, "Open failed for: " + m_Path);
  }
}

CDataFile::~CDataFile()
{
  if (m_nDescriptor >= 0) {
    closeDescriptor(m_nDescriptor);
  }
}

int64_t readFromFile(int descriptor, void* buffer, std::size_t count)
{
#ifdef _WIN32
  int got = _read(descriptor, buffer, static_cast<unsigned int>(count));
  if (got == 0 && count > 0) {
    // The C run-time remembers end of file on the descriptor and would answer
    // every later read with 0; a seek clears that mark, so data that a writer
    // appends afterwards is read.
    _lseeki64(descriptor, 0, SEEK_CUR);
  }
  return got;
#else
  return read(descriptor, buffer, count);
#endif
}

int lastSystemError()
{
  return errno;
}

std::string systemErrorText(int error)
{
  return std::generic_category().message(error);
}

CSystemError::CSystemError(int error, const std::string& action)
  : std::runtime_error(action + ": " + systemErrorText(error)), m_nError(error)
{
}

CSystemError systemError(int error, const std::string& action)
{
  return CSystemError(error, action);
}

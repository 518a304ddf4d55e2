// Descriptor calls of the data files: the C run-time's low-level file calls,
// with the Windows spelling and binary mode where that applies.
#include "datafile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>
#include "recorderror.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

int openFile(const char* path, CDataFile::Mode mode)
{
#ifdef _WIN32
  switch (mode) {
  case CDataFile::Mode::Read:
    return _open(path, _O_RDONLY | _O_BINARY);
  case CDataFile::Mode::Replace:
    return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  default:
    return _open(path, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  }
#else
  switch (mode) {
  case CDataFile::Mode::Read:
    return open(path, O_RDONLY);
  case CDataFile::Mode::Replace:
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  default:
    return open(path, O_WRONLY | O_CREAT, 0666);
  }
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

CDataFile::CDataFile(std::string path, Mode mode)
  : m_Path(std::move(path)), m_nDescriptor(openFile(m_Path.c_str(), mode))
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

int64_t writeToFile(int descriptor, const void* buffer, std::size_t count)
{
#ifdef _WIN32
  return _write(descriptor, buffer, static_cast<unsigned int>(count));
#else
  return write(descriptor, buffer, count);
#endif
}

int64_t seekFile(int descriptor, int64_t offset)
{
#ifdef _WIN32
  return _lseeki64(descriptor, offset, SEEK_SET);
#else
  return lseek(descriptor, static_cast<off_t>(offset), SEEK_SET);
#endif
}

int64_t seekFileEnd(int descriptor)
{
#ifdef _WIN32
  return _lseeki64(descriptor, 0, SEEK_END);
#else
  return lseek(descriptor, 0, SEEK_END);
#endif
}

bool truncateFile(int descriptor, int64_t size)
{
#ifdef _WIN32
  return _chsize_s(descriptor, size) == 0;
#else
  return ftruncate(descriptor, static_cast<off_t>(size)) == 0;
#endif
}

int lastSystemError()
{
  return errno;
}

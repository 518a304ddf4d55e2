// Descriptor calls of the data files: the C run-time's low-level file calls,
// with the Windows spelling and binary mode where that applies; the write
// lock (flock, or LockFileEx on Windows) and the file-size limit.
#include "recordformat/datafile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>
#include "recordformat/recorderror.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

int openFile(const char* path, CDataFile::Mode mode)
{
#ifdef _WIN32
  switch (mode) {
  case CDataFile::Mode::Read:
    return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  case CDataFile::Mode::Replace:
    return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  default:
    return _open(path, _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  }
#else
  switch (mode) {
  case CDataFile::Mode::Read:
    return open(path, O_RDONLY | O_CLOEXEC);
  case CDataFile::Mode::Replace:
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  default:
    return open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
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

int lockForWriting(int descriptor)
{
#ifdef _WIN32
  // Windows locks are mandatory: the locked byte lies far past any data, so
  // that readers of the file never meet it.
  OVERLAPPED lockedByte{};
  lockedByte.Offset = 0xFFFFFFFEu;
  lockedByte.OffsetHigh = 0x7FFFFFFFu;
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lockedByte)) {
    return 0;
  }
  DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? kFileLocked : EACCES;
#else
  // flock, not fcntl: its lock belongs to the open file, so a second
  // descriptor of the same process is refused as well.
  while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return kFileLocked;
    }
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
#endif
}

int64_t regularFileSize(int descriptor)
{
#ifdef _WIN32
  struct _stati64 status;
  if (_fstati64(descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
    return -1;
  }
#else
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    return -1;
  }
#endif
  return static_cast<int64_t>(status.st_size);
}

int64_t fileSizeLimit()
{
#ifdef _WIN32
  return -1;
#else
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(INT64_MAX)) {
    return -1;
  }
  return static_cast<int64_t>(limit.rlim_cur);
#endif
}

int lastSystemError()
{
  return errno;
}

// Data files on a descriptor: the few operating-system calls the record
// reader and writer need (open in binary mode, read, write, seek, truncate,
// lock, size, close). Everything platform-specific of the data files lives
// behind this header. Every descriptor is opened close-on-exec (not
// inherited), so a program a script starts holds none of them.
#ifndef RECORDFORMAT_DATAFILE_H
#define RECORDFORMAT_DATAFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

// An open data file: the path as given and its descriptor, closed when the
// object goes. Construction opens the file or throws the CRecordError (File)
// "Open failed for: <path>: <system text>".
class CDataFile
{
public:
  enum class Mode
  {
    Read,     // read-only
    Replace,  // write-only; created, or truncated to nothing
    Write,    // read-write, every write at the end; created, or kept with its contents
  };

  explicit CDataFile(std::string path, Mode mode = Mode::Read);
  ~CDataFile();
  CDataFile(const CDataFile&) = delete;
  CDataFile& operator=(const CDataFile&) = delete;

  const std::string& path() const { return m_Path; }
  int descriptor() const { return m_nDescriptor; }

private:
  std::string m_Path;
  int m_nDescriptor;
};

// One read or write call on the descriptor: the byte count moved (a read
// answers 0 at end of file), negative on failure (the error number is then
// lastSystemError()).
int64_t readFromFile(int descriptor, void* buffer, std::size_t count);
int64_t writeToFile(int descriptor, const void* buffer, std::size_t count);
// Moves the position to an offset from the start, or to the end: the new
// position, negative on failure.
int64_t seekFile(int descriptor, int64_t offset);
int64_t seekFileEnd(int descriptor);
// Cuts the file to size bytes; false on failure.
bool truncateFile(int descriptor, int64_t size);

// What lockForWriting answers when another descriptor, of this process or
// another, holds the lock.
constexpr int kFileLocked = -1;
// Takes the file's advisory write lock without waiting: 0 once this
// descriptor holds it, kFileLocked, or the system error number. The lock
// goes with the descriptor's close, and with the process. It keeps out other
// writers that ask for it; readers never wait for it.
int lockForWriting(int descriptor);
// The size of a regular file; -1 for anything else (a device, a pipe).
int64_t regularFileSize(int descriptor);
// The largest size to which this process may grow a file; -1 when there is
// no such limit.
int64_t fileSizeLimit();

int lastSystemError();

#endif

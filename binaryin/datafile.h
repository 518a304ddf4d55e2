// Data files on a descriptor: the few operating-system calls the record
// reader needs (open read-only in binary mode, read, close) and the system's
// text for an error number. Everything platform-specific of the data-file
// reader lives behind this header.
#ifndef BINARYIN_DATAFILE_H
#define BINARYIN_DATAFILE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// An open data file: the path as given and its descriptor, closed when the
// object goes. Construction opens the file or throws the system error
// "Open failed for: <path>: <system text>".
class CDataFile
{
public:
  explicit CDataFile(std::string path);
  ~CDataFile();
  CDataFile(const CDataFile&) = delete;
  CDataFile& operator=(const CDataFile&) = delete;

  const std::string& path() const { return m_Path; }
  int descriptor() const { return m_nDescriptor; }

private:
  std::string m_Path;
  int m_nDescriptor;
};

// One read call on the descriptor: the byte count read, 0 at end of file,
// negative on failure (the error number is then lastSystemError()).
int64_t readFromFile(int descriptor, void* buffer, std::size_t count);

int lastSystemError();
std::string systemErrorText(int error);

// A failed system call: its error number, and the message
// action + ": " + the error's text.
class CSystemError : public std::runtime_error
{
public:
  CSystemError(int error, const std::string& action);
  int error() const { return m_nError; }

private:
  int m_nError;
};

CSystemError systemError(int error, const std::string& action);

#endif

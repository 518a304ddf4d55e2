// BoardLibraryError: a board-library operation that returned a failure
// code, as the adapters of this folder report it. It carries the code; the
// command layer gives it its message and error code.
#ifndef BOARDLIBRARY_LIBRARYERROR_H
#define BOARDLIBRARY_LIBRARYERROR_H

#include <cstdint>
#include <stdexcept>
#include <string>

class BoardLibraryError : public std::runtime_error
{
public:
  explicit BoardLibraryError(int32_t status)
    : std::runtime_error("board library operation failed with code " + std::to_string(status)),
      m_Status(status)
  {
  }

  int32_t status() const { return m_Status; }

private:
  int32_t m_Status;
};

// Throws BoardLibraryError for a status other than 0.
inline void checkBoardLibraryStatus(int32_t status)
{
  if (status != 0) {
    throw BoardLibraryError(status);
  }
}

#endif

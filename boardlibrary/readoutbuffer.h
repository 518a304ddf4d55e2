// ReadoutBuffer: the digitizer library's transfer buffer of one board. The
// holder owns the buffer from its allocation until release() or its end,
// whichever comes first; the destructor gives it back without reporting.
// A failing library call throws BoardLibraryError. Used on one thread.
#ifndef BOARDLIBRARY_READOUTBUFFER_H
#define BOARDLIBRARY_READOUTBUFFER_H

#include <cstdint>

class ReadoutBuffer
{
public:
  // Allocates the board's buffer.
  explicit ReadoutBuffer(int32_t handle);
  ~ReadoutBuffer();
  ReadoutBuffer(const ReadoutBuffer&) = delete;
  ReadoutBuffer& operator=(const ReadoutBuffer&) = delete;

  // Transfers the board's pending data; answers the bytes transferred.
  uint32_t transfer(int32_t readMode);
  char* data() const { return m_pBuffer; }
  // Gives the buffer back, reporting a failure of the library.
  void release();

private:
  int32_t m_Handle;
  char* m_pBuffer = nullptr;
};

#endif

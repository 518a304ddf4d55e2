// The library's transfer buffer, allocated and given back by its holder.
#include "boardlibrary/readoutbuffer.h"

#include "VELKDigitizer.h"
#include "boardlibrary/libraryerror.h"

ReadoutBuffer::ReadoutBuffer(int32_t handle) : m_Handle(handle)
{
  uint32_t size = 0;
  checkBoardLibraryStatus(VELK_DGTZ_AllocateReadBuffer(handle, &m_pBuffer, &size));
}

ReadoutBuffer::~ReadoutBuffer()
{
  // Null after release(), so a buffer given back there is not given back twice.
  if (m_pBuffer) {
    VELK_DGTZ_ReleaseReadBuffer(&m_pBuffer);
  }
}

uint32_t ReadoutBuffer::transfer(int32_t readMode)
{
  uint32_t bytes = 0;
  checkBoardLibraryStatus(VELK_DGTZ_TransferData(m_Handle, readMode, m_pBuffer, &bytes));
  return bytes;
}

void ReadoutBuffer::release()
{
  int32_t status = VELK_DGTZ_ReleaseReadBuffer(&m_pBuffer);
  // Cleared before the status is checked: if the check throws, the destructor finds null and does
  // not release a second time.
  m_pBuffer = nullptr;
  checkBoardLibraryStatus(status);
}

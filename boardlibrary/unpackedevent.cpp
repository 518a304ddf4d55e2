// One event as the library decodes it, given back by its holder.
#include "boardlibrary/unpackedevent.h"

#include "boardlibrary/libraryerror.h"

UnpackedEvent::UnpackedEvent(int32_t handle, char* start) : m_Handle(handle)
{
  checkBoardLibraryStatus(VELK_DGTZ_UnpackEvent(handle, start, &m_pEvent));
}

UnpackedEvent::~UnpackedEvent()
{
  if (m_pEvent) {
    VELK_DGTZ_ReleaseEvent(m_Handle, &m_pEvent);
  }
}

void UnpackedEvent::release()
{
  int32_t status = VELK_DGTZ_ReleaseEvent(m_Handle, &m_pEvent);
  m_pEvent = nullptr;
  checkBoardLibraryStatus(status);
}

// UnpackedEvent: one event of a transfer as the digitizer library decodes
// it. The holder owns the decoded record from the unpacking until release()
// or its end; the destructor gives it back without reporting. A failing
// library call throws BoardLibraryError. Used on one thread.
#ifndef BOARDLIBRARY_UNPACKEDEVENT_H
#define BOARDLIBRARY_UNPACKEDEVENT_H

#include <cstdint>
#include "VELKDigitizer.h"

class UnpackedEvent
{
public:
  // Unpacks the event that starts at start, inside a ReadoutBuffer's data.
  UnpackedEvent(int32_t handle, char* start);
  ~UnpackedEvent();
  UnpackedEvent(const UnpackedEvent&) = delete;
  UnpackedEvent& operator=(const UnpackedEvent&) = delete;

  const VELK_DGTZ_UINT16_EVENT_t& record() const { return *m_pEvent; }
  // Gives the record back, reporting a failure of the library.
  void release();

private:
  int32_t m_Handle;
  VELK_DGTZ_UINT16_EVENT_t* m_pEvent = nullptr;
};

#endif

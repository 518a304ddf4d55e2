// EventService: the readouts' shared clock of event servicing.
#include "digitizer/eventservice.h"

#include "tclencap/tclcompat.h"

void EventService::serviceQueued()
{
  // Tcl_ServiceAll works only in the service mode an embedding event loop
  // sets; a readout asks for it for the one pass and puts back the mode
  // it found.
  const int mode = Tcl_SetServiceMode(TCL_SERVICE_ALL);
  Tcl_ServiceAll();
  Tcl_SetServiceMode(mode);
}

void EventService::serviceNow()
{
  while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
  }
  m_Last = m_Clock();
}

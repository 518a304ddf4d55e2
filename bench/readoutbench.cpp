// The bare C++ side of the readout benchmarks, loaded into the benchmark's
// interpreter as a small extension so that both sides are timed alike:
//   readoutbench::x316 handle read-mode
//       one transfer of the board through the digitizer library, every
//       xx316 event in it walked, decoded and corrected with the board's
//       tables as readEvents316 does, building no Tcl value; answers the
//       event count;
//   readoutbench::plainX316 handle read-mode
//       the same with the corrections' plain transcription (-O2, no
//       shortcut, no vectorised loop): the serial reference a readout is
//       measured against;
//   readoutbench::cpu
//       the processor time of the calling thread and of the whole process
//       so far, in microseconds, as a list of two;
//   readoutbench::x316Floor bytes events
//       the memory traffic of the xx316 readout and nothing else: the
//       packed bytes of the transfer read once, and for each event the
//       floats of its 36 channels (4 x 9 x 1024) written into arrays as
//       large as one call's results; answers a checksum of the bytes;
//   readoutbench::library handle read-mode group-size
//       one transfer of the board through the digitizer library, each event
//       located, unpacked and released as readEvents does, without Tcl
//       values; answers the sample bytes the events hold.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <tcl.h>
#include "VELKDigitizer.h"
#include "digitizer/correctioncache.h"
#include "tclencap/tclcompat.h"
#include "x316/x316correction.h"
#include "x316/x316plaincorrection.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <time.h>
#endif

namespace {

CorrectionCache& tables()
{
  static CorrectionCache cache;
  return cache;
}

// The library's read buffer, given back when the holder goes.
class ReadBuffer
{
public:
  explicit ReadBuffer(int handle)
  {
    uint32_t size = 0;
    status = VELK_DGTZ_AllocateReadBuffer(handle, &data, &size);
  }
  ~ReadBuffer() { VELK_DGTZ_ReleaseReadBuffer(&data); }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  char* data = nullptr;
  int32_t status;
};

int libraryError(Tcl_Interp* interp, int32_t status)
{
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("library error %d", status));
  return TCL_ERROR;
}

typedef void (*GroupCorrection)(const CorrectionTable& table, uint32_t frequencyIndex, GroupRecord& group);

void plainGroupCorrection(const CorrectionTable& table, uint32_t, GroupRecord& group)
{
  plainCorrection(table, group);
}

// One transfer walked, decoded and corrected group by group with correct.
int correctTransfer(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], GroupCorrection correct)
{
  int handle = 0;
  int mode = 0;
  if (objc != 3 || Tcl_GetIntFromObj(interp, objv[1], &handle) != TCL_OK ||
      Tcl_GetIntFromObj(interp, objv[2], &mode) != TCL_OK) {
    Tcl_WrongNumArgs(interp, 1, objv, "handle read-mode");
    return TCL_ERROR;
  }
  const auto corrections = tables().entryFor(handle);
  if (corrections->missingGroups() != 0) {
    return libraryError(interp, VELK_CalibrationFailed);
  }
  static X316Event event;
  ReadBuffer buffer(handle);
  uint32_t length = 0;
  const int32_t status = buffer.status ? buffer.status : VELK_DGTZ_TransferData(handle, mode, buffer.data, &length);
  if (status != 0) {
    return libraryError(interp, status);
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer.data);
  try {
    const std::vector<X316EventSpan> spans = locateX316Events(bytes, length);
    for (const X316EventSpan& span : spans) {
      decodeX316Event(bytes + span.offset, span.words, event);
      for (std::size_t g = 0; g < kX316Groups; ++g) {
        if (event.present[g]) {
          correct(*corrections->tableOf(g), corrections->frequencyIndex, event.groups[g]);
        }
      }
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(static_cast<int>(spans.size())));
    return TCL_OK;
  }
  catch (const X316FormatError& error) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(error.what(), -1));
    return TCL_ERROR;
  }
}

int x316Command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
  return correctTransfer(interp, objc, objv, correctGroup);
}

int plainX316Command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
  return correctTransfer(interp, objc, objv, plainGroupCorrection);
}

#ifdef _WIN32
Tcl_WideInt microsecondsOf(const FILETIME& kernel, const FILETIME& user)
{
  const auto ticks = [](const FILETIME& time) {
    return static_cast<Tcl_WideInt>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  };
  return (ticks(kernel) + ticks(user)) / 10;
}

void cpuTimes(Tcl_WideInt& thread, Tcl_WideInt& process)
{
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  thread = microsecondsOf(kernel, user);
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  process = microsecondsOf(kernel, user);
}
#else
void cpuTimes(Tcl_WideInt& thread, Tcl_WideInt& process)
{
  timespec own{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
  thread = static_cast<Tcl_WideInt>(own.tv_sec) * 1000000 + own.tv_nsec / 1000;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  process = (static_cast<Tcl_WideInt>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 +
            usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}
#endif

int cpuCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
  if (objc != 1) {
    Tcl_WrongNumArgs(interp, 1, objv, "");
    return TCL_ERROR;
  }
  Tcl_WideInt thread = 0;
  Tcl_WideInt process = 0;
  cpuTimes(thread, process);
  Tcl_Obj* items[] = {Tcl_NewWideIntObj(thread), Tcl_NewWideIntObj(process)};
  Tcl_SetObjResult(interp, Tcl_NewListObj(2, items));
  return TCL_OK;
}

int x316FloorCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
  int events = 0;
  if (objc != 3 || Tcl_GetIntFromObj(interp, objv[2], &events) != TCL_OK || events < 0) {
    Tcl_WrongNumArgs(interp, 1, objv, "bytes events");
    return TCL_ERROR;
  }
  Tcl_Size length = 0;
  const unsigned char* bytes = Tcl_GetByteArrayFromObj(objv[1], &length);
  uint32_t checksum = 0;
  for (Tcl_Size i = 0; i + 4 <= length; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    checksum ^= word;
  }
  const std::size_t eventFloats = kX316Groups * kX316GroupChannels * kX316Cells;
  static std::vector<float> results;
  results.resize(eventFloats * static_cast<std::size_t>(events));
  std::fill(results.begin(), results.end(), static_cast<float>(checksum & 0xFFF));
  Tcl_SetObjResult(interp, Tcl_NewWideIntObj(checksum + static_cast<Tcl_WideInt>(results.empty() ? 0 : results.back())));
  return TCL_OK;
}

int libraryCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
  int handle = 0;
  int mode = 0;
  int groupSize = 1;
  if (objc != 4 || Tcl_GetIntFromObj(interp, objv[1], &handle) != TCL_OK ||
      Tcl_GetIntFromObj(interp, objv[2], &mode) != TCL_OK ||
      Tcl_GetIntFromObj(interp, objv[3], &groupSize) != TCL_OK) {
    Tcl_WrongNumArgs(interp, 1, objv, "handle read-mode group-size");
    return TCL_ERROR;
  }
  char* buffer = nullptr;
  uint32_t size = 0;
  uint32_t bytes = 0;
  uint32_t count = 0;
  Tcl_WideInt sampleBytes = 0;
  int32_t status = VELK_DGTZ_AllocateReadBuffer(handle, &buffer, &size);
  status = status ? status : VELK_DGTZ_TransferData(handle, mode, buffer, &bytes);
  status = status ? status : VELK_DGTZ_CountEvents(handle, buffer, bytes, &count);
  for (uint32_t i = 0; status == 0 && i < count; ++i) {
    VELK_DGTZ_EventInfo_t info;
    char* start = nullptr;
    VELK_DGTZ_UINT16_EVENT_t* event = nullptr;
    status = VELK_DGTZ_LocateEvent(handle, buffer, bytes, static_cast<int32_t>(i), &info, &start);
    status = status ? status : VELK_DGTZ_UnpackEvent(handle, start, &event);
    for (int slot = 0; status == 0 && slot < VELK_DGTZ_MAX_CHANNELS; ++slot) {
      if (slot / groupSize < 32 && (info.ChannelMask >> (slot / groupSize) & 1)) {
        sampleBytes += 2 * Tcl_WideInt(event->ChSize[slot]);
      }
    }
    VELK_DGTZ_ReleaseEvent(handle, &event);
  }
  VELK_DGTZ_ReleaseReadBuffer(&buffer);
  if (status != 0) {
    return libraryError(interp, status);
  }
  Tcl_SetObjResult(interp, Tcl_NewWideIntObj(sampleBytes));
  return TCL_OK;
}

}

extern "C" DLLEXPORT int Readoutbench_Init(Tcl_Interp* interp)
{
  if (!Tcl_InitStubs(interp, TCLCOMPAT_THIS_OR_LATER("8.5"), 0)) {
    return TCL_ERROR;
  }
  Tcl_CreateObjCommand(interp, "readoutbench::x316", x316Command, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "readoutbench::plainX316", plainX316Command, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "readoutbench::cpu", cpuCommand, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "readoutbench::x316Floor", x316FloorCommand, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "readoutbench::library", libraryCommand, nullptr, nullptr);
  return TCL_OK;
}

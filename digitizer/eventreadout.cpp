// Library-format readout: readEvents returns the events of one block
// transfer as the digitizer library decodes them, each channel's 16-bit
// samples as bytes. Each call owns its readout buffer, decoded events and
// result objects, and gives all of them back on every path out.
#include "digitizer/digitizer.h"

#include <array>
#include <string>
#include "VELKDigitizer.h"
#include "boardlibrary/readoutbuffer.h"
#include "digitizer/readoutentries.h"
#include "digitizer/subcommandhelpers.h"
#include "tclencap/tclcompat.h"
#include "tclencap/tclintegerpool.h"
#include "tclencap/tclref.h"
#include "boardlibrary/unpackedevent.h"
#include "digitizer/wordtables.h"

namespace {

constexpr int32_t kSlots = VELK_DGTZ_MAX_CHANNELS;
constexpr int kUInt16Code = 2;
const char* const kGroupSizeMessage = "Invalid group size: it must be 1, 2, 4, 8, 16, 32 or 64";

// Group sizes walk the 64 slots in whole steps.
void checkGroupSize(int32_t groupSize)
{
  if (groupSize < 1 || groupSize > kSlots || kSlots % groupSize != 0) {
    throw valueError(kGroupSizeMessage, "RANGE", std::to_string(groupSize));
  }
}

// One slot's entry: its count and its 16-bit samples as bytes.
// Answers a new object with no reference taken.
Tcl_Obj* slotEntry(CTCLIntegerPool& integers, const VELK_DGTZ_UINT16_EVENT_t& record, int32_t slot)
{
  const uint32_t count = record.ChSize[slot];
  const uint16_t* samples = record.DataChannel[slot];
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(samples);
  Tcl_Obj* array = samples ? Tcl_NewByteArrayObj(bytes, static_cast<Tcl_Size>(2 * count))
                           : Tcl_NewByteArrayObj(nullptr, 0);
  return channelEntry(integers, count, kUInt16Code, array);
}

// Mask bit b stands for slots b*G to b*G+G-1; bits past 31 are never set.
// Answers a new object with no reference taken.
Tcl_Obj* libraryEvent(CTCLIntegerPool& integers, const VELK_DGTZ_EventInfo_t& info,
                      const VELK_DGTZ_UINT16_EVENT_t& record, int32_t groupSize)
{
  // Gathered first, so that the list is made at its size at once.
  std::array<Tcl_Obj*, kSlots> entries;
  Tcl_Size count = 0;
  for (int32_t slot = 0, bit = 0; slot < kSlots; slot += groupSize, ++bit) {
    if (bit < 32 && (info.ChannelMask >> bit & 1)) {
      for (int32_t s = slot; s < slot + groupSize; ++s) {
        entries[count++] = slotEntry(integers, record, s);
      }
    }
  }
  Tcl_Obj* items[] = {intObj(info.Pattern), intObj(info.ChannelMask), intObj(info.TriggerTimeTag),
                      Tcl_NewListObj(count, entries.data())};
  return Tcl_NewListObj(4, items);
}

}

int32_t CDigitizer::lookupReadMode(const CTCLObject& word) const
{
  std::string mode = getString(word, "Conversion Failed");
  return lookupEnum(wordtables::readModes(), mode, ("Invalid read mode string: " + mode).c_str());
}

// readEvents handle read-mode ?group-size?
// Answers {count events}: each event {pattern mask time-tag entries}, each
// entry {count 2 bytes} with the slot's 16-bit samples.
int CDigitizer::readEvents(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  const int32_t handle = getHandle(objv[2]);
  const int32_t readMode = lookupReadMode(objv[3]);
  int32_t groupSize = 1;
  if (objv.size() > 4) {
    checkWordCount(settingrow::exactly(5), objv.size());
    groupSize = getInteger(objv[4], "Conversion Failed");
    checkGroupSize(groupSize);
  }
  ReadoutBuffer buffer(handle);
  const uint32_t bytes = buffer.transfer(readMode);
  uint32_t count = 0;
  checkLibraryStatus(VELK_DGTZ_CountEvents(handle, buffer.data(), bytes, &count));
  CTCLRef events(Tcl_NewListObj(0, nullptr));
  for (uint32_t i = 0; i < count; ++i) {
    VELK_DGTZ_EventInfo_t info;
    char* start = nullptr;
    checkLibraryStatus(VELK_DGTZ_LocateEvent(handle, buffer.data(), bytes, static_cast<int32_t>(i), &info, &start));
    UnpackedEvent event(handle, start);
    events.append(libraryEvent(m_Integers, info, event.record(), groupSize));
    event.release();
  }
  Tcl_Obj* items[] = {intObj(count), events.get()};
  CTCLRef result(Tcl_NewListObj(2, items));
  buffer.release();
  Tcl_SetObjResult(interp.getInterpreter(), result.get());
  return TCL_OK;
}

// xx316 readout: readEvents316 walks, unpacks and corrects the raw events of
// "xx316" boards itself, on the process's readout crew when a transfer holds
// several (ReadoutCrew), and services the Tcl event queue between its steps
// (EventService says how often). Each call owns its readout buffer, decoded
// events and result objects, and gives all of them back on every path out.
#include "digitizer/digitizer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "VELKDigitizer.h"
#include "byteorder/littleendian.h"
#include "digitizer/eventservice.h"
#include "boardlibrary/readoutbuffer.h"
#include "digitizer/readoutcrew.h"
#include "digitizer/readoutentries.h"
#include "digitizer/subcommandhelpers.h"
#include "tclencap/tclcompat.h"
#include "tclencap/tclintegerpool.h"
#include "tclencap/tclref.h"
#include "digitizer/wordtables.h"
#include "x316/x316correction.h"

namespace {

constexpr int kFloatCode = 8;
constexpr uint32_t kX316FamilyCode = 6;

// The byte arrays of one event's channels. They are made at full length
// before the corrections, which write their results straight into them,
// and cut to their samples once done; held until the holder goes.
class X316ChannelArrays
{
public:
  X316ChannelArrays() = default;
  X316ChannelArrays(const X316ChannelArrays&) = delete;
  X316ChannelArrays& operator=(const X316ChannelArrays&) = delete;

  // Makes the arrays of group g's channels with samples; destination[ch]
  // receives where channel ch's kX316Cells floats go (a scratch array for
  // a channel without samples).
  void makeFor(std::size_t g, const GroupRecord& group, float* destination[kX316GroupChannels])
  {
    for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
      if (group.sampleCount[ch] != 0) {
        destination[ch] = make(g, ch);
      }
      else {
        m_Scratch.resize(kX316Cells);
        destination[ch] = m_Scratch.data();
      }
    }
  }

  // Makes the arrays of all of group g's channels, for corrections made
  // before the sample counts are known; a channel found without samples
  // has its array never finished.
  void makeAllFor(std::size_t g, float* destination[kX316GroupChannels])
  {
    for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch) {
      destination[ch] = make(g, ch);
    }
  }

  // Channel ch of group g: its first count floats as IEEE single-precision
  // little-endian bytes. The holder keeps its reference until it goes.
  Tcl_Obj* finished(std::size_t g, std::size_t ch, uint32_t count)
  {
    Tcl_Obj* array = m_Arrays[g][ch].get();
    const uint32_t kept = std::min<uint32_t>(count, kX316Cells);
    unsigned char* bytes = Tcl_SetByteArrayLength(array, static_cast<Tcl_Size>(4 * std::size_t(kept)));
    if (!byteorder::littleEndianHost()) {
      for (uint32_t i = 0; i < kept; ++i) {
        std::swap(bytes[4 * i], bytes[4 * i + 3]);
        std::swap(bytes[4 * i + 1], bytes[4 * i + 2]);
      }
    }
    return array;
  }

private:
  // A null array makes storage of that length, left unwritten, in one
  // allocation; setting the length it has answers where it is.
  float* make(std::size_t g, std::size_t ch)
  {
    const Tcl_Size length = static_cast<Tcl_Size>(4 * kX316Cells);
    m_Arrays[g][ch] = CTCLRef(Tcl_NewByteArrayObj(nullptr, length));
    return reinterpret_cast<float*>(Tcl_SetByteArrayLength(m_Arrays[g][ch].get(), length));
  }

  CTCLRef m_Arrays[kX316Groups][kX316GroupChannels];
  std::vector<float> m_Scratch;
};

// What an event's list needs once its samples are in its arrays: its
// groups, their time tags and their channels' sample counts.
struct X316EventHeads
{
  bool present[kX316Groups];
  uint32_t timeTag[kX316Groups];
  uint32_t sampleCount[kX316Groups][kX316GroupChannels];
};

X316EventHeads headsOf(const X316Event& event)
{
  X316EventHeads heads;
  for (std::size_t g = 0; g < kX316Groups; ++g) {
    const GroupRecord& group = event.groups[g];
    heads.present[g] = event.present[g];
    heads.timeTag[g] = group.timeTag;
    std::copy(std::begin(group.sampleCount), std::end(group.sampleCount), heads.sampleCount[g]);
  }
  return heads;
}

// Corrects each present group into its channels' arrays.
void correctX316Event(const CorrectionEntry& corrections, X316Event& event, X316ChannelArrays& arrays,
                      EventService& service)
{
  for (std::size_t g = 0; g < kX316Groups; ++g) {
    if (event.present[g]) {
      GroupRecord& group = event.groups[g];
      float* destination[kX316GroupChannels];
      arrays.makeFor(g, group, destination);
      correctGroupInto(*corrections.tableOf(g), corrections.frequencyIndex, group, destination);
    }
    service.serviceWhenDue();
  }
}

// How long a board waits before it reads again a group's calibration that
// could not be read: ::VELK::calibrationRetryMs milliseconds, or the
// default when the variable is not set.
constexpr Tcl_WideInt kDefaultCalibrationRetryMs = 5000;
const char* const kCalibrationRetryVariable = "::VELK::calibrationRetryMs";

std::chrono::milliseconds calibrationRetry(Tcl_Interp* interp)
{
  Tcl_Obj* value = Tcl_GetVar2Ex(interp, kCalibrationRetryVariable, nullptr, TCL_GLOBAL_ONLY);
  Tcl_WideInt milliseconds = kDefaultCalibrationRetryMs;
  if (value && (Tcl_GetWideIntFromObj(nullptr, value, &milliseconds) != TCL_OK || milliseconds < 0)) {
    throw valueError(std::string(kCalibrationRetryVariable) + " must be a number of milliseconds, 0 or more",
                     "INTEGER", Tcl_GetString(value));
  }
  return std::chrono::milliseconds(milliseconds);
}

// The board's correction tables, with those of every group it has enabled.
// The first readout of a handle reads every group's table; a group whose
// table could not be read is read again once the board enables it, at most
// once per retry interval. A board that enables a group without a table
// fails the readout before its transfer, so its data stay on the board.
std::shared_ptr<const CorrectionEntry> requireCorrections(CorrectionCache& cache, int32_t handle,
                                                          Tcl_Interp* interp)
{
  const bool readBefore = cache.holds(handle);
  std::shared_ptr<const CorrectionEntry> corrections = cache.entryFor(handle);
  if (corrections->missingGroups() == 0) {
    return corrections;
  }
  uint32_t enabled = 0;
  checkLibraryStatus(VELK_DGTZ_GetGroupEnables(handle, &enabled));
  if ((enabled & corrections->missingGroups()) == 0) {
    return corrections;
  }
  if (readBefore) {
    corrections = cache.retry(handle, enabled, calibrationRetry(interp));
  }
  if (enabled & corrections->missingGroups()) {
    throw libraryFailure(VELK_CalibrationFailed);
  }
  return corrections;
}

// Refuses a transfer that holds an event of a group without a table: its
// samples cannot be corrected and are never answered uncorrected. The
// board's enabled groups all have tables, so only events taken while it
// enabled other groups get here, and they have left the board.
void requireTablesFor(const unsigned char* buffer, const std::vector<X316EventSpan>& spans,
                      const CorrectionEntry& corrections)
{
  const uint32_t missing = corrections.missingGroups();
  for (const X316EventSpan& span : spans) {
    const uint32_t uncorrectable = x316GroupsDeclared(buffer + span.offset, span.words) & missing;
    if (uncorrectable == 0) {
      continue;
    }
    uint32_t group = 0;
    while (!(uncorrectable >> group & 1)) {
      ++group;
    }
    const CCommandError failure = libraryFailure(VELK_CalibrationFailed);
    throw CCommandError(failure.message() + ": an event carries group " + std::to_string(group) +
                          ", whose calibration could not be read; the " + std::to_string(spans.size()) +
                          " events of this transfer are lost",
                        failure.errorCode());
  }
}

// The event list: 0, the channel mask (bit 9*g+ch for channel ch of group
// g; positions from 32 on have no bit), the time tag of the last present
// group, and the entries of the channels that have samples.
// Answers a new object with no reference taken.
Tcl_Obj* x316EventList(CTCLIntegerPool& integers, const X316EventHeads& event, X316ChannelArrays& arrays,
                       EventService& service)
{
  CTCLRef entries(Tcl_NewListObj(0, nullptr));
  uint64_t bit = 1;
  uint32_t mask = 0;
  uint32_t timeTag = 0;
  for (std::size_t g = 0; g < kX316Groups; ++g) {
    service.serviceWhenDue();
    if (!event.present[g]) {
      bit <<= kX316GroupChannels;
      continue;
    }
    for (std::size_t ch = 0; ch < kX316GroupChannels; ++ch, bit <<= 1) {
      service.serviceWhenDue();
      timeTag = event.timeTag[g];
      const uint32_t count = event.sampleCount[g][ch];
      if (count != 0) {
        mask |= static_cast<uint32_t>(bit);
        entries.append(channelEntry(integers, count, kFloatCode, arrays.finished(g, ch, count)));
      }
    }
  }
  Tcl_Obj* items[] = {integers.integer(0), intObj(mask), intObj(timeTag), entries.get()};
  return Tcl_NewListObj(4, items);
}

// Runs a step of the xx316 walk or decoder and gives its refusal of board
// data that do not follow the event format the format class.
template <typename Step>
auto asFormatError(Step step) -> decltype(step())
{
  try {
    return step();
  }
  catch (const X316FormatError& error) {
    throw formatError(error.what());
  }
}

// One event after the other on this thread: decoded, corrected, its list
// appended to events.
void appendX316Serially(const unsigned char* buffer, const std::vector<X316EventSpan>& spans,
                        const CorrectionEntry& corrections, CTCLIntegerPool& integers, EventService& service,
                        CTCLRef& events)
{
  std::unique_ptr<X316Event> event = newX316Event();
  for (const X316EventSpan& span : spans) {
    asFormatError([&] { decodeX316Event(buffer + span.offset, span.words, *event); });
    service.serviceWhenDue();
    X316ChannelArrays arrays;
    correctX316Event(corrections, *event, arrays, service);
    events.append(x316EventList(integers, headsOf(*event), arrays, service));
  }
}

// How long this thread waits for a worker's event between its services of
// the event queue (which EventService spaces by a millisecond anyway).
constexpr std::chrono::microseconds kWorkerWaitSlice{1000};

// Where the corrections of one event's groups go.
struct X316Destinations
{
  float* channel[kX316Groups][kX316GroupChannels];
};

// The same on the crew's threads: this thread makes each event's arrays
// and releases the event to the crew, a few events ahead of the one whose
// list it builds; a worker, or this thread when the event it needs next is
// not done and no worker has begun that one or a later one, decodes the
// event and corrects it into its arrays. The lists are built
// here in board order, each once its event is done, so the first event
// that fails is the one a serial walk reports, with the same error.
void appendX316InParallel(const unsigned char* buffer, const std::vector<X316EventSpan>& spans,
                          const CorrectionEntry& corrections, ReadoutCrew& crew, CTCLIntegerPool& integers,
                          EventService& service, CTCLRef& events)
{
  const std::size_t count = spans.size();
  std::unique_ptr<X316ChannelArrays[]> arrays(new X316ChannelArrays[count]);
  std::vector<X316Destinations> destinations(count);
  std::vector<X316EventHeads> heads(count);
  std::unique_ptr<X316Event> ownEvent;
  // Declared last, so that it ends (waiting for the running jobs) before
  // anything its jobs write to.
  JobBatch batch(&crew.pool(), count, [&](std::size_t i, std::size_t worker) {
    if (worker == JobBatch::kCaller && !ownEvent) {
      ownEvent = newX316Event();
    }
    X316Event& event = worker == JobBatch::kCaller ? *ownEvent : crew.eventOf(worker);
    decodeX316Event(buffer + spans[i].offset, spans[i].words, event);
    for (std::size_t g = 0; g < kX316Groups; ++g) {
      if (event.present[g]) {
        correctGroupInto(*corrections.tableOf(g), corrections.frequencyIndex, event.groups[g],
                         destinations[i].channel[g]);
      }
    }
    heads[i] = headsOf(event);
  });
  const std::size_t ahead = 4 * crew.pool().threads();
  std::size_t released = 0;
  for (std::size_t i = 0; i < count; ++i) {
    for (; released < count && released <= i + ahead; ++released) {
      const X316EventSpan& span = spans[released];
      const uint32_t groups = x316GroupsDeclared(buffer + span.offset, span.words);
      for (std::size_t g = 0; g < kX316Groups; ++g) {
        if (groups >> g & 1) {
          arrays[released].makeAllFor(g, destinations[released].channel[g]);
        }
      }
      batch.release(released);
    }
    // Once every event left is in the crew's hands, this thread sleeps
    // until the crew has done as many as it has threads, then builds their
    // lists one after the other.
    const std::size_t also = std::min(i + crew.pool().threads() - 1, released - 1);
    asFormatError([&] { batch.await(i, kWorkerWaitSlice, [&] { service.serviceWhenDue(); }, also); });
    events.append(x316EventList(integers, heads[i], arrays[i], service));
  }
}

// Walks, decodes and corrects every event of the transfer into the result
// list: the count, then (when there are events) the list of events. A
// transfer of kParallelEvents events or more whose work comes to
// kParallelWork or more goes to the crew's threads when the process has
// them: less costs less to correct than to hand over and wake a thread for.
// The work is counted by what the corrections cost: each group a whole
// ring of cells (its times, its plan and its resampling take all of them
// whatever its samples), and each sample of a channel (three words carry
// one for each of a group's eight channels).
constexpr std::size_t kParallelEvents = 2;
constexpr std::size_t kParallelWork = 2 * kX316Groups * kX316Cells;

std::size_t x316Work(const unsigned char* buffer, const std::vector<X316EventSpan>& spans)
{
  std::size_t work = 0;
  for (const X316EventSpan& span : spans) {
    const uint32_t groups = x316GroupsDeclared(buffer + span.offset, span.words);
    for (std::size_t g = 0; g < kX316Groups; ++g) {
      work += (groups >> g & 1) * kX316Cells;
    }
    work += span.words / 3;
  }
  return work;
}

void buildX316Result(const unsigned char* buffer, uint32_t bytes, const CorrectionEntry& corrections,
                     CTCLIntegerPool& integers, EventService& service, CTCLRef& result)
{
  const std::vector<X316EventSpan> spans = asFormatError([&] { return locateX316Events(buffer, bytes); });
  requireTablesFor(buffer, spans, corrections);
  service.serviceWhenDue();
  result.append(intObj(static_cast<uint32_t>(spans.size())));
  if (spans.empty()) {
    return;
  }
  CTCLRef events(Tcl_NewListObj(0, nullptr));
  const bool parallel = spans.size() >= kParallelEvents && x316Work(buffer, spans) >= kParallelWork;
  const std::shared_ptr<ReadoutCrew> crew = parallel ? readoutCrew() : nullptr;
  if (crew) {
    appendX316InParallel(buffer, spans, corrections, *crew, integers, service, events);
  }
  else {
    appendX316Serially(buffer, spans, corrections, integers, service, events);
  }
  result.append(events.get());
}

}

// Refuses a board of another family before anything is transferred: its
// events are not in the xx316 format, and a walk of them would take them
// off the board and answer nothing.
void CDigitizer::requireX316Family(const std::string& handleName, int32_t handle) const
{
  VELK_DGTZ_BoardInfo_t info;
  checkLibraryStatus(VELK_DGTZ_GetInfo(handle, &info));
  if (info.FamilyCode == kX316FamilyCode) {
    return;
  }
  const CodeTable& families = wordtables::families();
  const auto known = families.find(static_cast<int32_t>(info.FamilyCode));
  const std::string family = known != families.end() ? known->second : std::to_string(info.FamilyCode);
  throw familyError("readEvents316 reads only boards of the xx316 family; " + handleName +
                      " is of the family " + family + ": read it with readEvents",
                    family);
}

// readEvents316 handle read-mode
// Answers {count events} ({0} when there are none): each event {0 mask
// time-tag entries}, each entry {count 8 bytes} with corrected float samples.
int CDigitizer::readEvents316(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  const int32_t handle = getHandle(objv[2]);
  const int32_t readMode = lookupReadMode(objv[3]);
  if (!m_Corrections.holds(handle)) {
    requireX316Family(static_cast<std::string>(objv[2]), handle);
  }
  ReadoutBuffer buffer(handle);
  const std::shared_ptr<const CorrectionEntry> corrections =
    requireCorrections(m_Corrections, handle, interp.getInterpreter());
  m_EventService.serviceQueued();
  m_EventService.serviceWhenDue();
  const uint32_t bytes = buffer.transfer(readMode);
  m_EventService.serviceWhenDue();
  CTCLRef result(Tcl_NewListObj(0, nullptr));
  buildX316Result(reinterpret_cast<const unsigned char*>(buffer.data()), bytes, *corrections, m_Integers,
                  m_EventService, result);
  m_EventService.serviceWhenDue();
  buffer.release();
  Tcl_SetObjResult(interp.getInterpreter(), result.get());
  return TCL_OK;
}

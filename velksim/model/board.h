// Board profiles and the state of one simulated board: what it reports,
// where it is attached, its settings, registers, queued raw data and pending
// interrupts.
#ifndef VELKSIM_BOARD_H
#define VELKSIM_BOARD_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "VELKDigitizer.h"
#include "velksim/model/acquisition.h"
#include "velksim/model/calibration.h"
#include "velksim/model/flash.h"

namespace velksim {

// What VELK_DGTZ_GetInfo reports.
struct BoardInfo {
  std::string modelName;
  uint32_t channels;
  uint32_t formFactor;
  uint32_t familyCode;
  std::string rocRelease;
  std::string amcRelease;
  uint32_t serial;
  uint32_t revision;
  uint32_t resolutionBits;
};

// One field of BoardInfo: its control name, its member, and where
// VELK_DGTZ_GetInfo puts it in the record (texts: size with the NUL).
struct InfoField {
  const char* name;
  std::string BoardInfo::*text;
  uint32_t BoardInfo::*number;
  size_t offset;
  size_t size;
};
const std::vector<InfoField>& infoFields();
const InfoField* findInfoField(const std::string& name);
void fillInfoRecord(const BoardInfo& info, VELK_DGTZ_BoardInfo_t& record);

// How a board's transfers lay out its events: the library's own format, which
// the library decodes, or the raw group format of the xx316 family, whose
// boards also keep their calibration in a flash.
enum class EventFormat { Library, XX316 };

// A kind of board. Boards of a profile with groupSize 0 have no groups.
// Families whose record length is one for the whole board
// (boardWideRecordLength) set it on every channel, whichever they are given.
struct Profile {
  const char* name;
  BoardInfo info;
  uint32_t groupSize;
  EventFormat format;
  bool boardWideRecordLength;
};
const std::vector<Profile>& profiles();
const Profile* findProfile(const std::string& name);
const Profile& defaultProfile();

// Where a board is attached: the arguments of VELK_DGTZ_Open.
struct Address {
  int32_t linkType;
  int32_t link;
  int32_t node;
  uint32_t vmeBase;

  bool operator==(const Address& rhs) const;
  // True when both are reached over the same link type, link and node.
  bool sameBus(int32_t type, int32_t link, int32_t node) const;
};

// Interrupts raised through the control interface and not yet taken: by
// VELK_DGTZ_IRQWait (board), by VELK_DGTZ_VMEIRQWait (vmeNotices), and by
// the acknowledge cycle VELK_DGTZ_VMEIack (vmeRequests).
struct PendingInterrupts {
  uint32_t board = 0;
  uint32_t vmeNotices = 0;
  uint32_t vmeRequests = 0;
};

// The interrupt a board raises on its own when enough events are ready:
// raised once, then held until a readout lowers the number of ready events
// below the most seen since (highWater).
struct EventInterrupt {
  bool raised = false;
  uint32_t highWater = 0;
};

class Changes;

// A board's model state is guarded by its own mutex, so that boards read by
// different threads do not wait for each other. What a transfer needs
// outside the lock (handle, geometry, format, calibration) is fixed when the
// board is made.
struct Board {
  Board(int32_t handle, const Address& address, const Profile& profile);

  uint32_t groups() const { return groupSize == 0 ? 0 : channels / groupSize; }
  // The register file's value; registers never written read 0.
  uint32_t readRegister(uint32_t registerAddress) const;
  // A read or write over the bus, as the libraries make it: the flash's
  // register windows answer with the flash protocol.
  uint32_t busRead(uint32_t registerAddress);
  void busWrite(uint32_t registerAddress, uint32_t value);
  // The code a bus call at the address fails with (a flash window's
  // injected fault), 0 when it goes through.
  int32_t busFault(uint32_t registerAddress) const;
  // Power-on state: default settings, empty registers, no data, no
  // interrupts, acquisition stopped. The signal and the flash stay.
  void restoreDefaults();
  // Events produced and not yet transferred, once the free-running trigger
  // has caught up with the clock; each queued injection counts as one.
  uint32_t eventsReady();
  // The events ready as they stand, without producing the due ones.
  uint32_t eventsHeld() const;
  // When the next pulse that may make an event comes (the free-running
  // trigger, or a self-trigger that acquires), as a time of the
  // process's steady clock; time_point::max() when no event is coming.
  BoardClock::time_point nextEventAt() const;

  int32_t handle;
  Address address;
  BoardInfo info;
  // The geometry that the library's checks use (fixed by the profile).
  uint32_t channels;
  uint32_t groupSize;
  uint32_t resolutionBits;
  EventFormat format;
  bool boardWideRecordLength;
  // Each setting's values, one per channel or group (one if unindexed), in
  // the order of the settings table (see SettingSlot).
  std::vector<std::vector<uint32_t>> settings;
  std::map<uint32_t, uint32_t> registers;
  // Raw data queued by the control interface, one entry per transfer.
  std::deque<std::vector<unsigned char>> transfers;
  PendingInterrupts interrupts;
  // The calibration flash (xx316 boards only; null on the others). It keeps
  // its pages across a reset.
  std::unique_ptr<BoardFlash> flash;
  // xx316 boards: the calibration of each group, which distorts their
  // samples and is stored in the flash.
  std::vector<GroupCalibration> calibration;
  Acquisition acquisition;
  // Announced whenever the board produces events or raises an interrupt
  // (see notifyEventsProduced).
  Changes* changes = nullptr;
  EventInterrupt eventInterrupt;
  // Guards everything above that can change; taken after the board table's
  // lock, never before it.
  std::mutex mutex;
  // Set, under the mutex, when the board is closed: a call that found the
  // board before it went away answers as for an unknown handle.
  bool closed = false;
};

}

#endif

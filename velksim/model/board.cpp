// Board profiles, the board information fields and the board's state.
#include "velksim/model/board.h"
#include <algorithm>
#include <cstring>
#include "velksim/model/settings.h"

namespace velksim {

// Holds the tables that describe boards and their information fields, and builds and resets a
// board's state from them. Both tables are made on first use and searched by name. A new Board
// copies its profile's values, makes the serial its own, derives its signal traits and, for the
// xx316 format, its calibration and flash, and only then restores the defaults. Bus accesses
// combine the register map with the flash: the flash takes part only where it routes the address.
const std::vector<InfoField>& infoFields()
{
  typedef VELK_DGTZ_BoardInfo_t R;
  // Never destroyed, so that threads still running while the process exits
  // can look it up after static destructors have run.
  static const std::vector<InfoField>& fields = *new std::vector<InfoField>{
    {"modelName", &BoardInfo::modelName, nullptr, offsetof(R, ModelName), sizeof(R::ModelName)},
    {"channels", nullptr, &BoardInfo::channels, offsetof(R, Channels), sizeof(uint32_t)},
    {"formFactor", nullptr, &BoardInfo::formFactor, offsetof(R, FormFactor), sizeof(uint32_t)},
    {"familyCode", nullptr, &BoardInfo::familyCode, offsetof(R, FamilyCode), sizeof(uint32_t)},
    {"rocRelease", &BoardInfo::rocRelease, nullptr, offsetof(R, ROCFirmwareRelease), sizeof(R::ROCFirmwareRelease)},
    {"amcRelease", &BoardInfo::amcRelease, nullptr, offsetof(R, AMCFirmwareRelease), sizeof(R::AMCFirmwareRelease)},
    {"serial", nullptr, &BoardInfo::serial, offsetof(R, SerialNumber), sizeof(uint32_t)},
    {"revision", nullptr, &BoardInfo::revision, offsetof(R, BoardRevision), sizeof(uint32_t)},
    {"resolutionBits", nullptr, &BoardInfo::resolutionBits, offsetof(R, ResolutionBits), sizeof(uint32_t)},
  };
  return fields;
}

namespace {

// Scans in table order and compares the text, not the pointers; null when no entry matches. The
// result points into the table itself, so it stays valid as long as the table does.
template <typename Named> const Named* byName(const std::vector<Named>& items, const std::string& name)
{
  for (const Named& item : items) {
    if (name == item.name) {
      return &item;
    }
  }
  return nullptr;
}

}

const InfoField* findInfoField(const std::string& name)
{
  return byName(infoFields(), name);
}

void fillInfoRecord(const BoardInfo& info, VELK_DGTZ_BoardInfo_t& record)
{
  // Zeroing first supplies the terminator of each text and clears whatever no field covers.
  std::memset(&record, 0, sizeof record);
  char* base = reinterpret_cast<char*>(&record);
  for (const InfoField& field : infoFields()) {
    // Each row sets exactly one of text and number; the null one selects the branch.
    if (field.text) {
      const std::string& text = info.*field.text;
      // Copies at most size - 1 characters, so the last byte stays zero: a 12-byte field takes 11
      // characters and cuts off the rest.
      std::memcpy(base + field.offset, text.data(), std::min(text.size(), field.size - 1));
    } else {
      std::memcpy(base + field.offset, &(info.*field.number), field.size);
    }
  }
}

const std::vector<Profile>& profiles()
{
  // name, {model, channels, form factor, family, ROC, AMC, serial, revision, bits}, group size, format,
  // one record length for the whole board
  // Never destroyed, so that threads still running while the process exits
  // can look it up after static destructors have run.
  static const std::vector<Profile>& table = *new std::vector<Profile>{
    {"vme64", {"VKV-6412", 64, 0, 4, "3.10 - build 1702", "0.14 - build 1703", 6400, 2, 12}, 8, EventFormat::Library,
     true},
    {"desktop8", {"VKD-0814", 8, 2, 0, "4.22 - build 3104", "1.8 - build 2902", 800, 3, 14}, 0, EventFormat::Library,
     true},
    {"vme316", {"VKV-3216", 32, 1, 6, "4.08 - build 0815", "1.2 - build 0722", 3200, 1, 12}, 8, EventFormat::XX316,
     true},
    {"nim4", {"VKN-0416", 4, 3, 8, "1.3 - build 0101", "0.2 - build 0930", 400, 1, 16}, 0, EventFormat::Library,
     false},
  };
  return table;
}

const Profile* findProfile(const std::string& name)
{
  return byName(profiles(), name);
}

const Profile& defaultProfile()
{
  // The first row of the table is the default, so reordering the rows changes it.
  return profiles().front();
}

bool Address::operator==(const Address& rhs) const
{
  return sameBus(rhs.linkType, rhs.link, rhs.node) && vmeBase == rhs.vmeBase;
}

bool Address::sameBus(int32_t type, int32_t otherLink, int32_t otherNode) const
{
  return linkType == type && link == otherLink && node == otherNode;
}

Board::Board(int32_t boardHandle, const Address& where, const Profile& profile)
  : handle(boardHandle), address(where), info(profile.info), channels(profile.info.channels),
    groupSize(profile.groupSize), resolutionBits(profile.info.resolutionBits), format(profile.format),
    boardWideRecordLength(profile.boardWideRecordLength)
{
  // Changes only this board's copy of the profile: handle 3 on vme64 gives 6403. It has to come
  // before the calibration, whose seed uses the serial.
  info.serial += static_cast<uint32_t>(handle);
  acquisition.traits = allChannelTraits(acquisition.signal, channels);
  if (format == EventFormat::XX316) {
    flash = std::make_unique<BoardFlash>();
    for (uint32_t group = 0; group < kFlashGroups; ++group) {
      // The shift binds tighter than the OR, so the seed is serial * 256 + group: serial 3201 and
      // group 2 give 819458. Each group thus gets its own calibration, the same again for the same
      // serial.
      calibration.push_back(makeCalibration(uint64_t(info.serial) << 8 | group));
      storeCalibration(calibration.back(), group, flash->group(group));
    }
  }
  // Comes after the flash is made, so that its groups are deselected here too.
  restoreDefaults();
}

uint32_t Board::readRegister(uint32_t registerAddress) const
{
  // Looks up with find because operator[] would add an entry for every address read.
  auto it = registers.find(registerAddress);
  return it == registers.end() ? 0 : it->second;
}

uint32_t Board::busRead(uint32_t registerAddress)
{
  uint32_t group = 0;
  uint32_t offset = 0;
  // The flash gets the stored value along with the offset and decides what the read returns; other
  // addresses return the stored value as it is.
  const uint32_t stored = readRegister(registerAddress);
  return flash && flash->route(registerAddress, group, offset) ? flash->group(group).read(offset, stored) : stored;
}

int32_t Board::busFault(uint32_t registerAddress) const
{
  uint32_t group = 0;
  uint32_t offset = 0;
  return flash && flash->route(registerAddress, group, offset) ? flash->group(group).fault() : 0;
}

void Board::busWrite(uint32_t registerAddress, uint32_t value)
{
  // The register map keeps the value even when the address belongs to a flash window, because
  // busRead hands it to the flash later.
  registers[registerAddress] = value;
  uint32_t group = 0;
  uint32_t offset = 0;
  if (flash && flash->route(registerAddress, group, offset)) {
    flash->group(group).write(offset, value);
  }
}

void Board::restoreDefaults()
{
  applySettingDefaults(*this);
  registers.clear();
  if (flash) {
    // Only the selection is undone; the pages keep the calibration written by the constructor.
    flash->deselectAll();
  }
  acquisition.running = false;
  // The captures go together with their channel lists; none are moved to spareChannels.
  acquisition.pending.clear();
  acquisition.triggerOuts = 0;
  transfers.clear();
  interrupts = PendingInterrupts();
  // The raised flag and the high-water mark describe events that were just dropped, so both start
  // over.
  eventInterrupt = EventInterrupt();
}

}

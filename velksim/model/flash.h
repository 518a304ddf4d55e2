// The calibration flash of a board's groups and the register protocol that
// reads it. Each group has its own flash of 4096 pages of 264 bytes behind
// its own register window (status, chip select, data at 0x1088, 0x10CC and
// 0x10D0 plus 256 times the group). A read is: chip select 1, the command
// bytes 0xD2, three address bytes (page times 512) and four dummy bytes
// written one per write to the data register, then one page byte per read of
// the data register, then chip select 0. Status bit 2 reports the flash busy.
#ifndef VELKSIM_FLASH_H
#define VELKSIM_FLASH_H

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace velksim {

constexpr uint32_t kFlashGroups = 4;
constexpr uint32_t kFlashPages = 4096;
constexpr uint32_t kFlashPageBytes = 264;
constexpr uint32_t kFlashStatusBusy = 0x4;

typedef std::array<uint8_t, kFlashPageBytes> FlashPage;

// One group's flash: pages never written read as erased (every byte 0xFF).
// The protocol state lives here too, so each group window works on its own.
class GroupFlash
{
public:
  FlashPage page(uint32_t number) const;
  void setPage(uint32_t number, const FlashPage& bytes);

  // Register traffic of the group's window; offset is the address less the
  // window base. Reads answer the register file's value where the protocol
  // has nothing to say.
  void write(uint32_t offset, uint32_t value);
  uint32_t read(uint32_t offset, uint32_t stored);

  // The busy hold: kFlashHoldForever (-1), 0 (none), or the number of
  // status reads that still report busy.
  int64_t hold() const { return m_hold; }
  void setHold(int64_t reads) { m_hold = reads; }
  // The code every register call on the group's window fails with; 0 for
  // none. A failing call does nothing.
  int32_t fault() const { return m_fault; }
  void setFault(int32_t code) { m_fault = code; }
  // Ends any command in progress (chip deselected); the pages stay.
  void deselect();

private:
  std::map<uint32_t, FlashPage> m_pages;
  bool m_selected = false;
  std::vector<uint8_t> m_command;
  std::optional<uint32_t> m_readPage;
  uint32_t m_readByte = 0;
  int64_t m_hold = 0;
  int32_t m_fault = 0;
};

// The flash of a board's groups and the window that each register address
// belongs to.
class BoardFlash
{
public:
  GroupFlash& group(uint32_t g) { return m_groups.at(g); }
  const GroupFlash& group(uint32_t g) const { return m_groups.at(g); }
  // The group whose window holds the address, with the offset in it.
  bool route(uint32_t address, uint32_t& groupIndex, uint32_t& offset) const;
  void deselectAll();

private:
  std::array<GroupFlash, kFlashGroups> m_groups;
};

}

#endif

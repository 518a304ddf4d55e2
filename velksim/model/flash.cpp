// The calibration flash and its register protocol.
#include "velksim/model/flash.h"

namespace velksim {

namespace {

constexpr uint32_t kWindowStride = 0x100;
constexpr uint32_t kStatusOffset = 0x1088;
constexpr uint32_t kChipSelectOffset = 0x10CC;
constexpr uint32_t kDataOffset = 0x10D0;
constexpr uint8_t kPageReadCommand = 0xD2;
// The command byte, three address bytes and four dummy bytes.
constexpr size_t kCommandBytes = 8;
constexpr uint32_t kPageAddressShift = 9;

}

FlashPage GroupFlash::page(uint32_t number) const
{
  auto it = m_pages.find(number);
  if (it != m_pages.end()) {
    return it->second;
  }
  FlashPage erased;
  erased.fill(0xFF);
  return erased;
}

void GroupFlash::setPage(uint32_t number, const FlashPage& bytes)
{
  m_pages[number] = bytes;
}

void GroupFlash::deselect()
{
  m_selected = false;
  m_command.clear();
  m_readPage.reset();
}

void GroupFlash::write(uint32_t offset, uint32_t value)
{
  if (offset == kChipSelectOffset) {
    deselect();
    // Any write here drops the command in progress, so writing 1 again also starts afresh.
    m_selected = (value & 1) != 0;
  } else if (offset == kDataOffset && m_selected && m_command.size() < kCommandBytes) {
    m_command.push_back(static_cast<uint8_t>(value));
    if (m_command.size() == kCommandBytes && m_command[0] == kPageReadCommand) {
      // Address bytes 0x00, 0x0A, 0x00 give 0xA00, which shifted right by 9 is page 5. The low
      // nine bits are ignored, so reading starts at byte 0.
      const uint32_t address = uint32_t(m_command[1]) << 16 | uint32_t(m_command[2]) << 8 | m_command[3];
      m_readPage = (address >> kPageAddressShift) % kFlashPages;
      m_readByte = 0;
    }
  }
}

uint32_t GroupFlash::read(uint32_t offset, uint32_t stored)
{
  if (offset == kStatusOffset) {
    // Taken before the countdown, so a hold of 1 reports busy exactly once. A negative hold is not
    // counted down.
    const bool busy = m_hold != 0;
    if (m_hold > 0) {
      --m_hold;
    }
    return busy ? stored | kFlashStatusBusy : stored;
  }
  if (offset == kDataOffset && m_selected && m_readPage) {
    const uint8_t byte = page(*m_readPage)[m_readByte];
    // After the last of the 264 bytes, reading starts again at the first byte of the same page.
    m_readByte = (m_readByte + 1) % kFlashPageBytes;
    return byte;
  }
  return stored;
}

// Address 0x11CC gives group 1 and offset 0x10CC. When no window matches, the two outputs are left
// unchanged, so check the result first.
bool BoardFlash::route(uint32_t address, uint32_t& groupIndex, uint32_t& offset) const
{
  for (uint32_t g = 0; g < kFlashGroups; ++g) {
    const uint32_t base = g * kWindowStride;
    for (uint32_t known : {kStatusOffset, kChipSelectOffset, kDataOffset}) {
      if (address == base + known) {
        groupIndex = g;
        offset = known;
        return true;
      }
    }
  }
  return false;
}

void BoardFlash::deselectAll()
{
  for (GroupFlash& flash : m_groups) {
    flash.deselect();
  }
}

}

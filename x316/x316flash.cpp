// The calibration flash of "xx316" boards. Group g's registers sit at
// 256 * g above the group-0 window; its data lie in pages from 2048 (groups
// 0 and 2) or 3072 (groups 1 and 3): four pages of cell offsets and four of
// sample offsets per channel, then sixteen pages of time offsets.
#include "x316/x316flash.h"

#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kStatusRegister = 0x1088;
constexpr uint32_t kChipSelectRegister = 0x10CC;
constexpr uint32_t kDataRegister = 0x10D0;
constexpr uint32_t kWindowStride = 256;
constexpr uint32_t kBusyBit = 1u << 2;
constexpr uint32_t kReadPageCommand = 0xD2;
// Consecutive pages lie 512 apart in the address sent to the flash, although a page read returns
// only 264 bytes.
constexpr uint32_t kPageBytesInAddress = 512;
// Status reads made back to back before the poll starts pausing between reads.
constexpr int kQuickPolls = 100;

// Counted from the group's first page, the nine channels' cell offsets take pages 0 to 35, their
// sample offsets 64 to 99, and the time offsets 160 to 175.
constexpr uint32_t kPagesPerChannel = 4;
constexpr uint32_t kSampleOffsetPages = 64;
constexpr uint32_t kTimeOffsetPages = 160;
constexpr uint32_t kTimePageCount = 16;
constexpr unsigned char kEscape = 0x7F;
constexpr std::size_t kEscapeBytes = kFlashPageBytes - kFlashDataBytes;

// Groups 0 and 2 get 2048, groups 1 and 3 get 3072. Groups with equal page numbers are told apart
// by their register windows.
uint32_t firstPage(uint32_t group)
{
  return ((group & 1) + 2) * 1024;
}

// The deadline is tested after a status read, so even a zero limit gives the flash one chance to
// be ready. False stands for a failed read as well as for a timeout.
bool waitUntilReady(FlashRegisters& registers, uint32_t status, std::chrono::milliseconds limit)
{
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (int poll = 0;; ++poll) {
    uint32_t value = 0;
    if (!registers.read(status, value)) {
      return false;
    }
    if (!(value & kBusyBit)) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    if (poll >= kQuickPolls) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// The read command: the command byte, the three bytes of the page's byte
// address, then four bytes of padding.
bool sendReadCommand(FlashRegisters& registers, uint32_t data, uint32_t page)
{
  // Page 3072 gives 0x180000, sent high byte first as 0x18, 0x00, 0x00.
  const uint32_t address = page * kPageBytesInAddress;
  const uint32_t bytes[] = {kReadPageCommand, address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF, 0, 0, 0, 0};
  for (uint32_t byte : bytes) {
    if (!registers.write(data, byte)) {
      return false;
    }
  }
  return true;
}

// The page's bytes come from the data register, read alternately with the
// status register in one list read.
bool readPageBytes(FlashRegisters& registers, uint32_t data, uint32_t status, FlashPage& page)
{
  // Even positions hold the data register and odd ones the status register, so byte k of the page
  // comes back in values[2 * k]; the status values are dropped.
  std::array<uint32_t, 2 * kFlashPageBytes> addresses;
  std::array<uint32_t, 2 * kFlashPageBytes> values{};
  for (std::size_t k = 0; k < kFlashPageBytes; ++k) {
    addresses[2 * k] = data;
    addresses[2 * k + 1] = status;
  }
  if (!registers.readList(addresses.data(), static_cast<int32_t>(addresses.size()), values.data())) {
    return false;
  }
  for (std::size_t k = 0; k < kFlashPageBytes; ++k) {
    page[k] = static_cast<unsigned char>(values[2 * k] & 0xFF);
  }
  return true;
}

bool readPages(FlashRegisters& registers, uint32_t group, uint32_t first, uint32_t count,
               std::chrono::milliseconds readyLimit, FlashPage* pages)
{
  for (uint32_t k = 0; k < count; ++k) {
    if (!readFlashPage(registers, group, first + k, pages[k], readyLimit)) {
      return false;
    }
  }
  return true;
}

// There is no escape here: 0x7F is plainly 127, and the page's last eight bytes are ignored.
void decodeSampleOffsetPage(const FlashPage& data, int8_t* sampleOffsets)
{
  for (std::size_t j = 0; j < kFlashDataBytes; ++j) {
    sampleOffsets[j] = static_cast<int8_t>(data[j]);
  }
}

// Sixteen pages of data bytes: 1024 little-endian floats.
void decodeTimeOffsetPages(const FlashPage* pages, float* timeOffsets)
{
  for (std::size_t cell = 0; cell < kX316Cells; ++cell) {
    // Each page holds 64 floats: cell 100 is at byte 144 of page 1. Assembling the bits by shifts
    // keeps the result independent of the host's byte order.
    const unsigned char* p = pages[cell / 64].data() + 4 * (cell % 64);
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    std::memcpy(&timeOffsets[cell], &bits, sizeof bits);
  }
}

}

bool readFlashPage(FlashRegisters& registers, uint32_t group, uint32_t page, FlashPage& data,
                   std::chrono::milliseconds readyLimit)
{
  const uint32_t window = kWindowStride * group;
  const uint32_t status = window + kStatusRegister;
  const uint32_t chipSelect = window + kChipSelectRegister;
  const uint32_t dataRegister = window + kDataRegister;
  // The order matters, and each step runs only if the one before it succeeded: ready, select,
  // command, data, deselect.
  return waitUntilReady(registers, status, readyLimit) && registers.write(chipSelect, 1) &&
         sendReadCommand(registers, dataRegister, page) &&
         readPageBytes(registers, dataRegister, status, data) && registers.write(chipSelect, 0);
}

void decodeCellOffsetPage(const FlashPage& data, int16_t* cellOffsets)
{
  // The cursor points at the next escape value, and moves only when a data byte is 0x7F.
  std::size_t cursor = kFlashDataBytes;
  for (std::size_t j = 0; j < kFlashDataBytes; ++j) {
    if (data[j] != kEscape) {
      cellOffsets[j] = static_cast<int8_t>(data[j]);
      continue;
    }
    // The low byte comes first: 0x2C, 0x01 gives 300, beyond what a signed data byte can hold.
    const int16_t escaped = static_cast<int16_t>(data[cursor] | data[cursor + 1] << 8);
    cellOffsets[j] = escaped == 0 ? int16_t(127) : escaped;
    // The cursor steps through 256, 258, 260 and 262, then returns to 256, so a fifth escape takes
    // the first value again and no read passes the page's end.
    cursor = kFlashDataBytes + (cursor - kFlashDataBytes + 2) % kEscapeBytes;
  }
}

// On false the table may be partly filled, so the caller must not use it.
bool fillCorrectionTable(FlashRegisters& registers, uint32_t group, CorrectionTable& table,
                         std::chrono::milliseconds readyLimit)
{
  const uint32_t base = firstPage(group);
  // Sized for the longest run, the sixteen time pages; the four-page channel reads reuse its
  // front.
  FlashPage pages[kTimePageCount];
  for (uint32_t ch = 0; ch < kX316GroupChannels; ++ch) {
    const uint32_t channelPage = kPagesPerChannel * ch;
    if (!readPages(registers, group, base + channelPage, kPagesPerChannel, readyLimit, pages)) {
      return false;
    }
    for (uint32_t k = 0; k < kPagesPerChannel; ++k) {
      // Page k fills cells 256 * k to 256 * k + 255, so four pages cover a channel's 1024 cells.
      decodeCellOffsetPage(pages[k], table.cellOffsets[ch] + kFlashDataBytes * k);
    }
    if (!readPages(registers, group, base + kSampleOffsetPages + channelPage, kPagesPerChannel, readyLimit,
                   pages)) {
      return false;
    }
    for (uint32_t k = 0; k < kPagesPerChannel; ++k) {
      decodeSampleOffsetPage(pages[k], table.sampleOffsets[ch] + kFlashDataBytes * k);
    }
  }
  // The time offsets are shared by the group's channels, hence a single read outside the loop.
  if (!readPages(registers, group, base + kTimeOffsetPages, kTimePageCount, readyLimit, pages)) {
    return false;
  }
  decodeTimeOffsetPages(pages, table.timeOffsets);
  return true;
}

GroupTables loadCorrectionTables(FlashRegisters& registers, uint32_t groups,
                                 std::chrono::milliseconds readyLimit)
{
  GroupTables tables;
  for (uint32_t group = 0; group < kX316Groups; ++group) {
    if (!(groups >> group & 1)) {
      continue;
    }
    auto table = std::make_shared<CorrectionTable>();
    // The table enters the result only once completely filled; otherwise it is freed here and the
    // group's position stays null.
    if (fillCorrectionTable(registers, group, *table, readyLimit)) {
      tables[group] = std::move(table);
    }
  }
  return tables;
}

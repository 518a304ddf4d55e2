// Loading the correction tables of an "xx316" board from its calibration
// flash, page by page through the registers of each group's window. Pure
// code: the registers are reached through FlashRegisters, which the
// digitizer binds to the board's communication library and tests and fuzzers
// bind to pages of their own.
#ifndef X316_X316FLASH_H
#define X316_X316FLASH_H

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>
#include "x316/flashregisters.h"
#include "x316/x316correction.h"
#include "x316/x316event.h"

// A flash page as read: 256 data bytes, then four 16-bit escape values.
constexpr std::size_t kFlashPageBytes = 264;
constexpr std::size_t kFlashDataBytes = 256;
typedef std::array<unsigned char, kFlashPageBytes> FlashPage;

// How long a page read waits for the flash to be ready (status bit 2 clear).
constexpr std::chrono::milliseconds kFlashReadyLimit{1000};

// Reads page `page` of group's flash. False when a register call fails or
// the flash stays busy past readyLimit.
bool readFlashPage(FlashRegisters& registers, uint32_t group, uint32_t page, FlashPage& data,
                   std::chrono::milliseconds readyLimit = kFlashReadyLimit);

// Cell offsets of one page: data byte j as a signed 8-bit value, except that
// 0x7F takes the next of the page's four escape values in turn (127 for an
// escape value of 0).
void decodeCellOffsetPage(const FlashPage& data, int16_t* cellOffsets);

// Fills group's table from its flash pages; false when a page read fails.
bool fillCorrectionTable(FlashRegisters& registers, uint32_t group, CorrectionTable& table,
                         std::chrono::milliseconds readyLimit = kFlashReadyLimit);

// One table per group, position g for group g; null where there is none.
typedef std::array<std::shared_ptr<const CorrectionTable>, kX316Groups> GroupTables;

// The tables of the groups in `groups` (bit g for group g), each read on its
// own: a group whose table cannot be read stays null and does not keep the
// others from loading. Groups not asked for stay null.
GroupTables loadCorrectionTables(FlashRegisters& registers, uint32_t groups,
                                 std::chrono::milliseconds readyLimit = kFlashReadyLimit);

#endif

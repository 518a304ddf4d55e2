// Tests of the simulated calibration flash: the page store behind the
// control interface and the register protocol that the libraries reach it
// through, per group window.
#include <gtest/gtest.h>
#include <vector>
#include "VELKComm.h"
#include "velksim/model/velksimcall.h"
#include "velksim/model/velksimcontrol.h"

namespace {

using velksim::invoke;

// Page addresses step by 512 from page to page while a page holds only these 264 bytes, so the two
// numbers are not interchangeable: this one sizes the data, 512 forms the address.
constexpr uint32_t kPageBytes = 264;

// Group windows lie 256 bytes apart. Group 3 starts at 0x300, so its status register at offset
// 0x1088 is read at 0x1388.
uint32_t windowOf(uint32_t group)
{
  return 256 * group;
}

class VelksimFlash : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The reset closes the boards of an earlier test, and the profile has to be selected before
    // the open because a board takes the profile current when it is opened.
    velksim::reset();
    velksim::selectProfile("vme316");
    ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_Open", {0, 0, 0, 0u, &board}));
  }
  void TearDown() override { velksim::reset(); }

  void write(uint32_t address, uint32_t value)
  {
    ASSERT_EQ(VELK_Success, invoke("VELK_Comm_RegWrite", {board, address, value}));
  }

  // Each call is one real register read and so uses up one read of a counted hold; a test of holds
  // must count its calls of this helper.
  uint32_t status(uint32_t group)
  {
    uint32_t value = 0;
    EXPECT_EQ(VELK_Success, invoke("VELK_Comm_RegRead", {board, windowOf(group) + 0x1088, &value}));
    return value;
  }

  // Selects the group's flash and writes the command bytes of a page read.
  void sendCommand(uint32_t group, const std::vector<uint32_t>& bytes)
  {
    // The chip stays selected when this helper returns, so data reads can follow. The caller
    // writes 0 here to end the command before it sends another.
    write(windowOf(group) + 0x10CC, 1);
    for (uint32_t byte : bytes) {
      write(windowOf(group) + 0x10D0, byte);
    }
  }

  // Reads count bytes from the data register in one list read, alternating
  // with the status register as a client does; answers the data reads.
  std::vector<uint32_t> readData(uint32_t group, uint32_t count)
  {
    std::vector<uint32_t> addresses;
    for (uint32_t i = 0; i < count; ++i) {
      addresses.push_back(windowOf(group) + 0x10D0);
      addresses.push_back(windowOf(group) + 0x1088);
    }
    std::vector<uint32_t> values(addresses.size());
    std::vector<int32_t> codes(addresses.size());
    EXPECT_EQ(VELK_Success, invoke("VELK_Comm_RegReadList", {board, addresses.data(), int32_t(addresses.size()),
                                                             values.data(), codes.data()}));
    std::vector<uint32_t> data;
    for (uint32_t i = 0; i < count; ++i) {
      // Data registers sit at the even places of the list and status registers at the odd ones, so
      // data byte i is values[2 * i].
      data.push_back(values[2 * i]);
    }
    return data;
  }

  // The command is 0xD2, three address bytes with the highest first, then four more bytes. Page
  // 3072 gives 3072 * 512 = 0x180000, sent as 0x18, 0, 0. The closing deselect lets the next call
  // start a new command.
  std::vector<uint32_t> readPage(uint32_t group, uint32_t page)
  {
    const uint32_t address = page * 512;
    sendCommand(group, {0xD2, address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF, 0, 0, 0, 0});
    std::vector<uint32_t> data = readData(group, kPageBytes);
    write(windowOf(group) + 0x10CC, 0);
    return data;
  }

  // Steps of 7 modulo 256 repeat only after 256 bytes, so data shifted by one byte does not match.
  // Seed 5 gives 5, 12, 19 and, at k = 36, 257 cut to 1.
  static std::vector<unsigned char> pattern(unsigned char seed)
  {
    std::vector<unsigned char> bytes(kPageBytes);
    for (uint32_t k = 0; k < kPageBytes; ++k) {
      bytes[k] = static_cast<unsigned char>(seed + 7 * k);
    }
    return bytes;
  }

  // A data register read answers one flash byte in a 32-bit word, so the expected bytes are
  // widened to compare with what readPage returns.
  static std::vector<uint32_t> widened(const std::vector<unsigned char>& bytes)
  {
    return std::vector<uint32_t>(bytes.begin(), bytes.end());
  }

  int32_t board = -1;
};

TEST_F(VelksimFlash, PagesAreErasedUntilWrittenAndKeepWhatIsWritten)
{
  EXPECT_EQ(std::vector<unsigned char>(kPageBytes, 0xFF), velksim::flashPage(board, 3, 4095));
  velksim::setFlashPage(board, 1, 3072, pattern(5));
  EXPECT_EQ(pattern(5), velksim::flashPage(board, 1, 3072));
  EXPECT_EQ(std::vector<unsigned char>(kPageBytes, 0xFF), velksim::flashPage(board, 0, 3072));
  // A board reset restores settings and clears registers, but the flash contents outlive it.
  invoke("VELK_DGTZ_Reset", {board});
  EXPECT_EQ(pattern(5), velksim::flashPage(board, 1, 3072));
}

TEST_F(VelksimFlash, ControlRefusesWhatTheFlashDoesNotHave)
{
  // The refused values lie just outside the accepted ones: groups 0 to 3, pages 0 to 4095, 264
  // bytes, and a hold of -1, which stands for no end.
  EXPECT_THROW(velksim::flashPage(board, 4, 0), std::invalid_argument);
  EXPECT_THROW(velksim::flashPage(board, 0, 4096), std::invalid_argument);
  EXPECT_THROW(velksim::setFlashPage(board, 0, 0, std::vector<unsigned char>(263)), std::invalid_argument);
  EXPECT_THROW(velksim::setFlashHold(board, 0, -2), std::invalid_argument);
  EXPECT_THROW(velksim::flashPage(board + 1, 0, 0), std::invalid_argument);
  velksim::selectProfile("vme64");
  int32_t plain = -1;
  // Link 1 is used because the fixture's board still occupies link 0, where a second open would be
  // refused as a duplicate.
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_Open", {0, 1, 0, 0u, &plain}));
  EXPECT_THROW(velksim::flashPage(plain, 0, 0), std::invalid_argument);
}

// Each group window reads its own flash; the page address is page times 512.
TEST_F(VelksimFlash, PageReadThroughEachGroupWindow)
{
  const struct {
    uint32_t group, page;
    unsigned char seed;
  } cases[] = {{0, 2048, 1}, {1, 3072, 2}, {2, 2048 + 160, 3}, {3, 4095, 4}, {0, 0, 5}};
  // All pages are stored before the first is read, so a read through the wrong window meets
  // another pattern. Page 2208 is address 0x114000, which makes the middle address byte count as
  // well.
  for (const auto& c : cases) {
    velksim::setFlashPage(board, c.group, c.page, pattern(c.seed));
  }
  for (const auto& c : cases) {
    EXPECT_EQ(widened(pattern(c.seed)), readPage(c.group, c.page)) << c.group << " " << c.page;
  }
  // Page 2048 was written in group 0 only, so group 1 must still show it erased.
  EXPECT_EQ(std::vector<uint32_t>(kPageBytes, 0xFF), readPage(1, 2048));
}

TEST_F(VelksimFlash, DataReadsWrapWithinThePageAndStopAtDeselect)
{
  velksim::setFlashPage(board, 2, 100, pattern(9));
  const uint32_t address = 100 * 512;
  sendCommand(2, {0xD2, address >> 16, address >> 8 & 0xFF, 0, 0, 0, 0, 0});
  std::vector<uint32_t> data = readData(2, kPageBytes + 3);
  // Read 265 starts again at byte 0 of page 100 and does not run on into page 101, so the three
  // extra reads give 9, 16 and 23.
  EXPECT_EQ(std::vector<uint32_t>({pattern(9)[0], pattern(9)[1], pattern(9)[2]}),
            std::vector<uint32_t>(data.begin() + kPageBytes, data.end()));
  write(windowOf(2) + 0x10CC, 0);
  uint32_t value = 0;
  ASSERT_EQ(VELK_Success, invoke("VELK_Comm_RegRead", {board, windowOf(2) + 0x10D0, &value}));
  EXPECT_EQ(0u, value) << "after deselect the data register reads as the last value written";
}

TEST_F(VelksimFlash, OtherCommandsAndIncompleteCommandsReadNoPage)
{
  velksim::setFlashPage(board, 0, 0, pattern(1));
  // One command has a different first byte, the other has seven bytes where a page read needs
  // eight. In both cases the data register just answers the last byte written, 0, and not the
  // page's 1 and 8.
  const std::vector<std::vector<uint32_t>> commands = {
    {0xD3, 0, 0, 0, 0, 0, 0, 0},
    {0xD2, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& command : commands) {
    sendCommand(0, command);
    EXPECT_EQ(std::vector<uint32_t>(2, command.back()), readData(0, 2)) << command.size();
    write(windowOf(0) + 0x10CC, 0);
  }
  // Command bytes written without chip select go nowhere.
  for (uint32_t byte : {0xD2, 0, 0, 0, 0, 0, 0, 7}) {
    write(0x10D0, byte);
  }
  EXPECT_EQ(std::vector<uint32_t>(2, 7), readData(0, 2));
}

TEST_F(VelksimFlash, HoldKeepsStatusBitTwoSetForItsReadsOrUntilReleased)
{
  velksim::setFlashHold(board, 1, 2);
  EXPECT_EQ(2, velksim::flashHold(board, 1));
  EXPECT_EQ(4u, status(1));
  EXPECT_EQ(0u, status(0)) << "only the held group is busy";
  EXPECT_EQ(4u, status(1));
  EXPECT_EQ(0u, status(1));
  EXPECT_EQ(0, velksim::flashHold(board, 1));

  velksim::setFlashHold(board, 3, velksim::kFlashHoldForever);
  // The hold only adds bit 2 to what the register stores: 0x81 with 4 set reads 0x85, and 0x81
  // comes back once the hold is released.
  velksim::setBoardRegister(board, windowOf(3) + 0x1088, 0x81);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(0x85u, status(3));
  }
  EXPECT_EQ(-1, velksim::flashHold(board, 3));
  velksim::setFlashHold(board, 3, 0);
  EXPECT_EQ(0x81u, status(3));
}

TEST_F(VelksimFlash, ProtocolBelongsToXX316BoardsOnly)
{
  velksim::selectProfile("vme64");
  int32_t plain = -1;
  ASSERT_EQ(VELK_Success, invoke("VELK_DGTZ_Open", {0, 1, 0, 0u, &plain}));
  for (uint32_t value : {1u, 0xD2u}) {
    ASSERT_EQ(VELK_Success, invoke("VELK_Comm_RegWrite", {plain, value == 1 ? 0x10CCu : 0x10D0u, value}));
  }
  uint32_t value = 0;
  ASSERT_EQ(VELK_Success, invoke("VELK_Comm_RegRead", {plain, 0x10D0u, &value}));
  EXPECT_EQ(0xD2u, value);
}

}

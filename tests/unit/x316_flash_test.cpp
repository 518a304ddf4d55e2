// Tests of the loading of "xx316" correction tables from the calibration
// flash: the register protocol of one page read, the escape values of cell
// offset pages, where each page lands in a table, the readiness poll and
// its time limit, and loading each group asked for on its own.
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>
#include "x316/x316flash.h"

namespace {

const std::chrono::milliseconds kShortLimit{20};

// A board's flash behind its group register windows: keeps the pages,
// answers the read command of the protocol, and logs every register access.
class FakeFlash : public FlashRegisters
{
public:
  struct Access
  {
    char kind;  // 'r' read, 'w' write, 'l' list read
    uint32_t address;
    uint32_t value;  // written value, or the list's length
    bool operator==(const Access& other) const
    {
      return kind == other.kind && address == other.address && value == other.value;
    }
  };

  bool read(uint32_t address, uint32_t& value) override
  {
    log.push_back({'r', address, 0});
    if (failingGroups.count(groupOf(address))) {
      return false;
    }
    value = (busyReads > 0 || alwaysBusy) ? 0x4 : 0x3;  // bits 0 and 1 never matter
    if (busyReads > 0) {
      --busyReads;
    }
    return true;
  }

  bool write(uint32_t address, uint32_t value) override
  {
    log.push_back({'w', address, value});
    if ((address & 0xFF) == 0xCC && value == 1) {
      command.clear();
    } else if ((address & 0xFF) == 0xD0) {
      command.push_back(value);
    }
    return true;
  }

  bool readList(const uint32_t* addresses, int32_t count, uint32_t* values) override
  {
    log.push_back({'l', addresses[0], static_cast<uint32_t>(count)});
    lastList.assign(addresses, addresses + count);
    const uint32_t page = (command.at(1) << 16 | command.at(2) << 8 | command.at(3)) / 512;
    const FlashPage& data = pages[{groupOf(addresses[0]), page}];
    for (int32_t i = 0; i < count; ++i) {
      // High bits set to show that only the low byte is taken.
      values[i] = i % 2 ? 0xFFFFFFFFu : 0xABCD00u | data[static_cast<std::size_t>(i / 2)];
    }
    return true;
  }

  static uint32_t groupOf(uint32_t address) { return (address - 0x1000) / 256; }

  std::map<std::pair<uint32_t, uint32_t>, FlashPage> pages;
  std::vector<Access> log;
  std::vector<uint32_t> command;
  std::vector<uint32_t> lastList;
  std::set<uint32_t> failingGroups;
  int busyReads = 0;
  bool alwaysBusy = false;
};

TEST(X316Flash, PageReadFollowsTheRegisterProtocol)
{
  FakeFlash flash;
  FlashPage stored;
  for (std::size_t k = 0; k < kFlashPageBytes; ++k) {
    stored[k] = static_cast<unsigned char>(k * 3);
  }
  flash.pages[{1, 3000}] = stored;
  flash.busyReads = 2;
  FlashPage page{};
  ASSERT_TRUE(readFlashPage(flash, 1, 3000, page));
  EXPECT_EQ(stored, page);

  // Page 3000 is byte address 3000 * 512 = 0x177000.
  const std::vector<FakeFlash::Access> expected = {
    {'r', 0x1188, 0}, {'r', 0x1188, 0}, {'r', 0x1188, 0},
    {'w', 0x11CC, 1},
    {'w', 0x11D0, 0xD2}, {'w', 0x11D0, 0x17}, {'w', 0x11D0, 0x70}, {'w', 0x11D0, 0x00},
    {'w', 0x11D0, 0}, {'w', 0x11D0, 0}, {'w', 0x11D0, 0}, {'w', 0x11D0, 0},
    {'l', 0x11D0, 528},
    {'w', 0x11CC, 0},
  };
  EXPECT_EQ(expected, flash.log);
  ASSERT_EQ(528u, flash.lastList.size());
  for (std::size_t i = 0; i < 528; ++i) {
    ASSERT_EQ(i % 2 ? 0x1188u : 0x11D0u, flash.lastList[i]) << i;
  }
}

TEST(X316Flash, BusyFlashFailsThePageAfterTheTimeLimit)
{
  FakeFlash flash;
  flash.alwaysBusy = true;
  FlashPage page{};
  EXPECT_FALSE(readFlashPage(flash, 0, 2048, page, kShortLimit));
  EXPECT_GT(flash.log.size(), 1u);
  for (const FakeFlash::Access& access : flash.log) {
    ASSERT_EQ('r', access.kind);  // nothing is sent to a busy flash
  }
}

TEST(X316Flash, CellOffsetEscapes)
{
  struct Case
  {
    const char* name;
    std::vector<std::pair<std::size_t, unsigned char>> bytes;  // data bytes set
    std::vector<int16_t> escapes;                              // the four escape values
    std::vector<std::pair<std::size_t, int16_t>> offsets;     // cells checked
  };
  const std::vector<Case> cases = {
    {"plain bytes are signed", {{0, 0x80}, {1, 0xFF}, {2, 0x7E}}, {0, 0, 0, 0}, {{0, -128}, {1, -1}, {2, 126}, {3, 0}}},
    {"first escape", {{5, 0x7F}}, {300, 0, 0, 0}, {{5, 300}}},
    {"the next escape takes the next value", {{5, 0x7F}, {9, 0x7F}}, {300, -2000, 0, 0}, {{5, 300}, {9, -2000}}},
    {"an escape value of 0 gives 127", {{7, 0x7F}}, {0, 5, 5, 5}, {{7, 127}}},
    {"the fifth escape wraps to the first value",
     {{1, 0x7F}, {2, 0x7F}, {3, 0x7F}, {4, 0x7F}, {255, 0x7F}},
     {11, 22, 33, 44},
     {{1, 11}, {2, 22}, {3, 33}, {4, 44}, {255, 11}}},
  };
  for (const Case& c : cases) {
    FlashPage page{};
    for (const auto& byte : c.bytes) {
      page[byte.first] = byte.second;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const uint16_t value = static_cast<uint16_t>(c.escapes[i]);
      page[256 + 2 * i] = static_cast<unsigned char>(value & 0xFF);
      page[257 + 2 * i] = static_cast<unsigned char>(value >> 8);
    }
    int16_t offsets[kFlashDataBytes];
    decodeCellOffsetPage(page, offsets);
    for (const auto& expected : c.offsets) {
      EXPECT_EQ(expected.second, offsets[expected.first]) << c.name << ", cell " << expected.first;
    }
  }
}

// Fills every page of the group's calibration area so that each data byte
// says where it came from, and the time pages with the floats 0.5 * cell.
void fillCalibration(FakeFlash& flash, uint32_t group)
{
  const uint32_t base = (group & 1) ? 3072 : 2048;
  for (uint32_t page = base; page < base + 160; ++page) {
    FlashPage data{};
    for (std::size_t j = 0; j < kFlashDataBytes; ++j) {
      data[j] = static_cast<unsigned char>((page - base + j) % 100);
    }
    flash.pages[{group, page}] = data;
  }
  for (uint32_t k = 0; k < 16; ++k) {
    FlashPage data{};
    for (std::size_t i = 0; i < 64; ++i) {
      const float value = 0.5f * static_cast<float>(64 * k + i);
      std::memcpy(&data[4 * i], &value, 4);
    }
    flash.pages[{group, base + 160 + k}] = data;
  }
}

TEST(X316Flash, PagesLandWhereTheLayoutPutsThem)
{
  for (uint32_t group : {0u, 1u, 2u, 3u}) {
    FakeFlash flash;
    fillCalibration(flash, group);
    auto table = std::make_unique<CorrectionTable>();
    ASSERT_TRUE(fillCorrectionTable(flash, group, *table));
    for (uint32_t ch = 0; ch < kX316GroupChannels; ++ch) {
      for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t j : {0u, 100u, 255u}) {
          const uint32_t position = 256 * k + j;
          EXPECT_EQ(static_cast<int16_t>((4 * ch + k + j) % 100), table->cellOffsets[ch][position]);
          EXPECT_EQ(static_cast<int8_t>((64 + 4 * ch + k + j) % 100), table->sampleOffsets[ch][position]);
        }
      }
    }
    for (uint32_t cell : {0u, 63u, 64u, 1023u}) {
      EXPECT_EQ(0.5f * static_cast<float>(cell), table->timeOffsets[cell]) << group << " " << cell;
    }
  }
}

TEST(X316Flash, EachGroupAskedForLoadsOnItsOwn)
{
  struct Case
  {
    uint32_t asked;
    std::set<uint32_t> failing;
    bool busy;
    uint32_t loaded;  // bit g: group g has its table
  };
  for (const Case& c : {Case{0xF, {}, false, 0xF}, Case{0xF, {2}, false, 0xB}, Case{0xF, {0, 3}, false, 0x6},
                        Case{0xF, {}, true, 0}, Case{0x5, {}, false, 0x5}, Case{0x8, {2}, false, 0x8},
                        Case{0, {}, false, 0}}) {
    FakeFlash flash;
    for (uint32_t group = 0; group < 4; ++group) {
      fillCalibration(flash, group);
    }
    flash.failingGroups = c.failing;
    flash.alwaysBusy = c.busy;
    const GroupTables tables = loadCorrectionTables(flash, c.asked, kShortLimit);
    uint32_t loaded = 0;
    for (uint32_t group = 0; group < 4; ++group) {
      if (tables[group]) {
        loaded |= 1u << group;
        EXPECT_EQ(0.5f, tables[group]->timeOffsets[1]);
      }
    }
    EXPECT_EQ(c.loaded, loaded) << "asked " << c.asked;
    std::set<uint32_t> touched;
    for (const FakeFlash::Access& access : flash.log) {
      touched.insert(FakeFlash::groupOf(access.address));
    }
    for (uint32_t group : touched) {
      EXPECT_TRUE(c.asked >> group & 1) << "group " << group << " read though not asked for";
    }
  }
}

}

// Settings operations. Each row of the table names an operation pair
// VELK_DGTZ_Set<name>/VELK_DGTZ_Get<name>, what indexes it, where the index
// stands among the arguments, and the fields it stores, each with its key,
// range and default. One generic setter and one generic getter serve every
// row: the setter checks the index and every value before it stores any.
#include "velksim/model/settings.h"
#include <algorithm>
#include <limits>
#include <stdexcept>
#include "velksim/model/calibration.h"
#include "velksim/model/state.h"

namespace velksim {

namespace {

// The range of a field: fixed, or given by the board's geometry. The enable
// mask is one of the channels on a board without groups and one of the
// groups on a board with groups. A record length is kept to one ring of
// cells on xx316 boards.
enum class Bound { Fixed, ChannelMask, EnableMask, GroupMask, GroupChannelMask, FullScale, RecordLength };

struct Field {
  const char* key;
  bool isSigned;
  Bound bound;
  int64_t low;
  int64_t high;
  int64_t initial;  // default of a fixed field; the others start at their maximum
  int32_t error;    // code for a value out of range
  size_t position = 0; // among the board's stored settings, set with the table
};

// Where the index argument stands: none, right after the handle, last, or
// last as a mask of indices (the setter then writes each index in it).
enum class Selector { None, First, Last, MaskLast };

struct Setting {
  const char* name;
  IndexKind index;
  Selector setAt;
  Selector getAt;
  bool readable;
  std::vector<Field> fields;
  // The board flag under which one value serves every index: a set then
  // writes them all (null: each index has its own).
  bool Board::*sharedWhen = nullptr;
};

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kUInt32Max = std::numeric_limits<uint32_t>::max();

Field flag(const char* key)
{
  return {key, false, Bound::Fixed, 0, 1, 0, VELK_InvalidParameter};
}

Field mode(const char* key, int64_t high, int64_t initial = 0)
{
  return {key, true, Bound::Fixed, 0, high, initial, VELK_InvalidParameter};
}

Field count(const char* key, int64_t low, int64_t high, int64_t initial, int32_t error = VELK_InvalidParameter)
{
  return {key, false, Bound::Fixed, low, high, initial, error};
}

Field word(const char* key)
{
  return {key, false, Bound::Fixed, 0, kUInt32Max, 0, VELK_InvalidParameter};
}

Field signedWord(const char* key)
{
  return {key, true, Bound::Fixed, kInt32Min, kInt32Max, 0, VELK_InvalidParameter};
}

Field bounded(const char* key, Bound bound, int32_t error)
{
  return {key, false, bound, 0, 0, 0, error};
}

Setting plain(const char* name, std::vector<Field> fields)
{
  return {name, IndexKind::None, Selector::None, Selector::None, true, std::move(fields)};
}

Setting indexed(const char* name, IndexKind index, std::vector<Field> fields)
{
  return {name, index, Selector::First, Selector::First, true, std::move(fields)};
}

// Gives every field its position among a board's stored settings.
std::vector<Setting>& numbered(std::vector<Setting>& table)
{
  size_t position = 0;
  for (Setting& setting : table) {
    for (Field& field : setting.fields) {
      field.position = position++;
    }
  }
  return table;
}

// A setting's values on the board: on a board with groups the channel
// enables are kept as the group enables.
std::vector<uint32_t>& valuesAt(Board& board, size_t position)
{
  static const SettingSlot channelEnables("channelEnables");
  static const SettingSlot groupEnables("groupEnables");
  const bool sharedEnables = position == channelEnables.position() && board.groupSize != 0;
  return board.settings[sharedEnables ? groupEnables.position() : position];
}

const std::vector<Setting>& settingTable()
{
  const IndexKind channel = IndexKind::Channel;
  const IndexKind group = IndexKind::Group;
  // Never destroyed, so that threads still running while the process exits
  // can look it up after static destructors have run.
  static const std::vector<Setting>& table = numbered(*new std::vector<Setting>{
    plain("DualEdgeSampling", {flag("dualEdgeSampling")}),
    plain("ChannelEnables", {bounded("channelEnables", Bound::EnableMask, VELK_InvalidChannel)}),
    plain("GroupEnables", {bounded("groupEnables", Bound::GroupMask, VELK_InvalidParameter)}),
    plain("SwTriggerMode", {mode("swTriggerMode", 3, 1)}),
    plain("ExtTriggerMode", {mode("extTriggerMode", 3, 1)}),
    {"ChannelSelfTrigger", channel, Selector::MaskLast, Selector::First, true, {mode("channelSelfTrigger", 3)}},
    {"GroupSelfTrigger", group, Selector::MaskLast, Selector::First, true, {mode("groupSelfTrigger", 3)}},
    indexed("ChannelGroupMask", group,
            {bounded("channelGroupMask", Bound::GroupChannelMask, VELK_InvalidChannel)}),
    plain("PostTrigger", {count("postTrigger", 0, 100, 50)}),
    indexed("DPPPreTrigger", channel, {count("dppPreTrigger", 0, 2047, 128)}),
    indexed("ChannelDCOffset", channel, {count("channelDCOffset", 0, 0xFFFF, 0x8000)}),
    indexed("GroupDCOffset", group, {count("groupDCOffset", 0, 0xFFFF, 0x8000)}),
    indexed("ChannelTriggerThreshold", channel,
            {bounded("channelTriggerThreshold", Bound::FullScale, VELK_InvalidParameter)}),
    indexed("GroupTriggerThreshold", group,
            {bounded("groupTriggerThreshold", Bound::FullScale, VELK_InvalidParameter)}),
    indexed("ChannelTriggerEdge", channel, {mode("channelTriggerEdge", 1)}),
    {"RecordLength", channel, Selector::Last, Selector::Last, true,
     {{"recordLength", false, Bound::RecordLength, 1, 1 << 20, 1024, VELK_InvalidParameter}},
     &Board::boardWideRecordLength},
    plain("ZeroSuppressionMode", {mode("zeroSuppressionMode", 3)}),
    indexed("ChannelZSParams", channel, {mode("zsWeight", 1), signedWord("zsFirst"), signedWord("zsSecond")}),
    plain("AcquisitionMode", {mode("acquisitionMode", 1)}),
    plain("RunSynchronizationMode", {mode("runSynchronizationMode", 4)}),
    plain("MonitorOutput", {mode("monitorOutput", 4)}),
    plain("InspectionParams", {word("inspectionFirst"), word("inspectionSecond"),
                               mode("inspectionMagnification", 3), flag("inspectionFlag")}),
    plain("EventPackaging", {flag("eventPackaging")}),
    plain("MaxAggregatesBLT", {count("maxAggregatesBLT", 1, 1023, 1)}),
    plain("MaxEventsBLT", {count("maxEventsBLT", 1, 1023, 1023)}),
    {"DPPAggregation", IndexKind::None, Selector::None, Selector::None, false,
     {word("dppAggregationFirst"), word("dppAggregationSecond")}},
    plain("IOLevel", {mode("ioLevel", 1)}),
    plain("InterruptConfig", {flag("interruptState"),
                              count("interruptLevel", 0, 7, 0, VELK_InterruptLevelNotAllowed),
                              word("interruptStatusId"),
                              count("interruptEventNumber", 0, 1023, 1, VELK_BadEventNumber),
                              mode("interruptMode", 1, 1)}),
  });
  return table;
}

uint32_t allBits(uint32_t n)
{
  return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

uint32_t indexCount(IndexKind index, const Board& board)
{
  switch (index) {
  case IndexKind::Channel:
    return board.channels;
  case IndexKind::Group:
    return board.groups();
  case IndexKind::None:
    break;
  }
  return 1;
}

int32_t indexError(IndexKind index)
{
  return index == IndexKind::Channel ? VELK_InvalidChannel : VELK_InvalidParameter;
}

int64_t highest(const Field& field, const Board& board)
{
  switch (field.bound) {
  case Bound::ChannelMask:
    return allBits(board.channels);
  case Bound::EnableMask:
    return allBits(board.groupSize == 0 ? board.channels : board.groups());
  case Bound::GroupMask:
    return allBits(board.groups());
  case Bound::GroupChannelMask:
    return allBits(board.groupSize);
  case Bound::FullScale:
    return allBits(board.resolutionBits);
  case Bound::Fixed:
  case Bound::RecordLength:
    break;
  }
  return field.high;
}

int64_t initialValue(const Field& field, const Board& board)
{
  return field.bound == Bound::Fixed || field.bound == Bound::RecordLength ? field.initial : highest(field, board);
}

// What a board keeps of a value that passed the range check: an xx316
// board's record is at most its ring of cells long.
uint32_t keptValue(const Field& field, const Board& board, uint32_t value)
{
  return field.bound == Bound::RecordLength && board.format == EventFormat::XX316 ? std::min(value, kCells) : value;
}

// The argument positions of one operation of a row.
struct Layout {
  size_t firstValue;
  size_t selector;  // meaningful unless the selector is None
};

Layout layoutOf(Selector at, size_t fields)
{
  switch (at) {
  case Selector::First:
    return {2, 1};
  case Selector::Last:
  case Selector::MaskLast:
    return {1, 1 + fields};
  case Selector::None:
    break;
  }
  return {1, 0};
}

// What one operation of a row addresses: the indices (or the code that
// refuses them) and the position of its first value argument.
struct Addressed {
  int32_t code;
  std::vector<uint32_t> indices;
  size_t firstValue;
};

Addressed addressOf(const Setting& setting, Selector at, const Call& call)
{
  const Layout layout = layoutOf(at, setting.fields.size());
  const int64_t count = indexCount(setting.index, *call.board);
  const int64_t selector = at == Selector::None ? 0 : call.arg(layout.selector).value();
  Addressed target{VELK_Success, {}, layout.firstValue};
  if (at == Selector::MaskLast && selector <= allBits(static_cast<uint32_t>(count))) {
    for (uint32_t i = 0; i < 32; ++i) {
      if (selector >> i & 1) {
        target.indices.push_back(i);
      }
    }
  } else if (at != Selector::MaskLast && selector >= 0 && selector < count) {
    target.indices.push_back(static_cast<uint32_t>(selector));
  } else {
    target.code = indexError(setting.index);
  }
  return target;
}

int32_t setSetting(const Setting& setting, Call& call)
{
  Addressed target = addressOf(setting, setting.setAt, call);
  if (setting.sharedWhen && (*call.board).*setting.sharedWhen && target.code == VELK_Success) {
    target.indices.resize(indexCount(setting.index, *call.board));
    for (uint32_t index = 0; index < target.indices.size(); ++index) {
      target.indices[index] = index;
    }
  }
  for (size_t i = 0; target.code == VELK_Success && i < setting.fields.size(); ++i) {
    const Field& field = setting.fields[i];
    const int64_t value = call.arg(target.firstValue + i).value();
    const int64_t low = field.bound == Bound::Fixed || field.bound == Bound::RecordLength ? field.low : 0;
    if (value < low || value > highest(field, *call.board)) {
      target.code = field.error;
    }
  }
  for (size_t i = 0; target.code == VELK_Success && i < setting.fields.size(); ++i) {
    std::vector<uint32_t>& values = valuesAt(*call.board, setting.fields[i].position);
    const uint32_t value = keptValue(setting.fields[i], *call.board, call.word(target.firstValue + i));
    for (uint32_t index : target.indices) {
      values[index] = value;
    }
  }
  return target.code;
}

int32_t getSetting(const Setting& setting, Call& call)
{
  Addressed target = addressOf(setting, setting.getAt, call);
  for (size_t i = 0; target.code == VELK_Success && i < setting.fields.size(); ++i) {
    call.arg(target.firstValue + i).put(valuesAt(*call.board, setting.fields[i].position)[target.indices.front()]);
  }
  return target.code;
}

}

void applySettingDefaults(Board& board)
{
  board.settings.clear();
  for (const Setting& setting : settingTable()) {
    for (const Field& field : setting.fields) {
      board.settings.emplace_back(indexCount(setting.index, board), static_cast<uint32_t>(initialValue(field, board)));
    }
  }
}

std::vector<SettingKey> settingKeyList()
{
  std::vector<SettingKey> keys;
  for (const Setting& setting : settingTable()) {
    for (const Field& field : setting.fields) {
      keys.push_back({field.key, setting.index, field.isSigned});
    }
  }
  return keys;
}

namespace {

// Never destroyed, so that threads still running while the process exits
// can look it up after static destructors have run.
const std::vector<SettingKey>& keyTable()
{
  static const std::vector<SettingKey>& keys = *new std::vector<SettingKey>(settingKeyList());
  return keys;
}

std::vector<SettingKey>::const_iterator keyNamed(std::string_view name)
{
  const std::vector<SettingKey>& keys = keyTable();
  return std::find_if(keys.begin(), keys.end(), [&](const SettingKey& key) { return key.name == name; });
}

}

const SettingKey* findSettingKey(const std::string& name)
{
  const auto it = keyNamed(name);
  return it == keyTable().end() ? nullptr : &*it;
}

SettingSlot::SettingSlot(std::string_view key) : m_position(static_cast<size_t>(keyNamed(key) - keyTable().begin()))
{
  if (m_position == keyTable().size()) {
    throw std::logic_error("no setting " + std::string(key));
  }
}

std::vector<uint32_t>& storedValues(Board& board, SettingSlot slot)
{
  return valuesAt(board, slot.position());
}

const std::vector<uint32_t>& storedValues(const Board& board, SettingSlot slot)
{
  return valuesAt(const_cast<Board&>(board), slot.position());
}

void addSettingOperations(OperationTable& table)
{
  for (const Setting& setting : settingTable()) {
    const size_t arity = 1 + (setting.setAt == Selector::None ? 0 : 1) + setting.fields.size();
    table.insert({std::string("VELK_DGTZ_Set") + setting.name,
                  {Target::Board, arity, [&setting](Call& call) { return setSetting(setting, call); }}});
    if (setting.readable) {
      table.insert({std::string("VELK_DGTZ_Get") + setting.name,
                    {Target::Board, arity, [&setting](Call& call) { return getSetting(setting, call); }}});
    }
  }
}

}

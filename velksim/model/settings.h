// The board settings that the Set/Get operations keep: their keys, defaults
// and range checks, described in one table.
#ifndef VELKSIM_SETTINGS_H
#define VELKSIM_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "velksim/model/board.h"
#include "velksim/model/velksimcontrol.h"

namespace velksim {

void applySettingDefaults(Board& board);
std::vector<SettingKey> settingKeyList();
const SettingKey* findSettingKey(const std::string& name);

// Where a setting's values stand among a board's stored settings (the order
// of settingKeyList()): found once from the key, so that the model reads
// settings by position instead of by name. Throws std::logic_error for a
// key the table lacks.
class SettingSlot
{
public:
  explicit SettingSlot(std::string_view key);
  size_t position() const { return m_position; }

private:
  size_t m_position;
};

// The values of a setting on the board: on a board with groups the channel
// enables are the group enables (bit g enables group g), one value for both.
std::vector<uint32_t>& storedValues(Board& board, SettingSlot slot);
const std::vector<uint32_t>& storedValues(const Board& board, SettingSlot slot);
// The stored value of the setting at index (0 for unindexed settings).
inline uint32_t storedSetting(const Board& board, SettingSlot slot, uint32_t index = 0)
{
  return storedValues(board, slot).at(index);
}

}

#endif

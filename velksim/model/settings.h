// The board settings that the Set/Get operations keep: their keys, defaults
// and range checks, described in one table.
#ifndef VELKSIM_SETTINGS_H
#define VELKSIM_SETTINGS_H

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
// Where a key's values are kept: on a board with groups the channel enables
// are the group enables (bit g enables group g), one value for both.
std::string settingStorageKey(const Board& board, const std::string& key);
// The stored value of key at index (0 for unindexed settings).
uint32_t storedSetting(const Board& board, std::string_view key, uint32_t index = 0);

}

#endif

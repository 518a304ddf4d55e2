// The control interface: every function takes the simulator's table lock
// (and the board's own, for a board) and works on the model directly, bypassing the log, the faults and the
// library's checks.
#include "velksim/model/velksimcontrol.h"
#include <limits>
#include <stdexcept>
#include <utility>
#include "velksim/model/channels.h"
#include "velksim/model/settings.h"
#include "velksim/model/simulator.h"

namespace velksim {

namespace {

// Work is a callable taking State& and Journal&; it runs inside the simulator's lock and its
// result comes back to the caller.
template <typename Work> auto locked(Work work)
{
  return Simulator::instance().locked(work);
}

// Being noreturn, it lets a caller test a pointer, refuse on null and go on to dereference it
// without a return in between.
[[noreturn]] void refuse(const std::string& message)
{
  throw std::invalid_argument(message);
}

// The separator depends on the text so far being empty, so {"a", "b"} gives "a b" and an empty
// list gives an empty string.
template <typename Named> std::string joinNames(const std::vector<Named>& items)
{
  std::string text;
  for (const Named& item : items) {
    text += (text.empty() ? "" : " ") + std::string(item);
  }
  return text;
}

// Runs work on the open board of the handle, under the table's lock and the
// board's own.
template <typename Work> auto onBoard(int32_t handle, Work work)
{
  return locked([&](State& state, Journal&) {
    // This shared_ptr keeps the board alive while work runs. It is declared before the guard, so
    // the mutex is unlocked before the pointer lets go.
    const std::shared_ptr<Board> board = state.find(handle);
    if (!board) {
      refuse("no open board has the handle " + std::to_string(handle));
    }
    // The table's lock is already held here. advanceClock takes the two locks in the same order,
    // and code that took them the other way round could deadlock.
    std::lock_guard<std::mutex> guard(board->mutex);
    return work(*board);
  });
}

// Takes no lock, so boardInfo and setBoardInfo call it before they look up the board: an unknown
// field is reported even when the handle is wrong too.
const InfoField& infoFieldOf(const std::string& name)
{
  const InfoField* field = findInfoField(name);
  if (!field) {
    refuse("unknown info field \"" + name + "\"; the fields are: " + joinNames(infoFieldNames()));
  }
  return *field;
}

// Returns a reference into the board's own storage, so it may be used only while the board's lock
// is held, inside onBoard's work. The index is checked against this board's count: with 4 stored
// values, 0 to 3 pass.
uint32_t& settingOf(Board& board, const std::string& key, uint32_t index)
{
  if (!findSettingKey(key)) {
    std::vector<std::string> names;
    for (const SettingKey& known : settingKeyList()) {
      names.push_back(known.name);
    }
    refuse("unknown setting key \"" + key + "\"; the keys are: " + joinNames(names));
  }
  std::vector<uint32_t>& values = storedValues(board, SettingSlot(key));
  if (index >= values.size()) {
    refuse("index " + std::to_string(index) + " is out of range for " + key + " (the board has " +
           std::to_string(values.size()) + ")");
  }
  return values[index];
}

// The handle serves only the message. The range check comes before group(), whose at() would throw
// std::out_of_range instead of the std::invalid_argument used here. The reference must stay inside
// onBoard's work.
GroupFlash& groupFlashOf(Board& board, int32_t handle, uint32_t group)
{
  if (!board.flash) {
    refuse("the board with the handle " + std::to_string(handle) + " has no calibration flash");
  }
  if (group >= kFlashGroups) {
    refuse("group " + std::to_string(group) + " is out of range (0 to " + std::to_string(kFlashGroups - 1) + ")");
  }
  return board.flash->group(group);
}

// GroupFlash::setPage stores under any number, while a protocol read wraps the page modulo
// kFlashPages, so a page stored at 4096 could never be read through the registers.
void requirePage(uint32_t page)
{
  if (page >= kFlashPages) {
    refuse("page " + std::to_string(page) + " is out of range (0 to " + std::to_string(kFlashPages - 1) + ")");
  }
}

// Accepts the signed and the unsigned 32-bit range together: -1 and 4294967295 both become
// 0xFFFFFFFF, and boardSetting tells them apart again by the key's isSigned.
uint32_t toWord(int64_t value)
{
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max()) {
    refuse("the value " + std::to_string(value) + " does not fit in 32 bits");
  }
  return static_cast<uint32_t>(value);
}

}

// All steps run under one hold of the lock, so no other locked call sees a state that is only
// partly reset.
void reset()
{
  locked([](State& state, Journal& journal) {
    state.closeAll();
    state.nextHandle = 0;
    state.profile = &defaultProfile();
    state.memory.clear();
    resetBoardClock();
    journal.clear();
  });
}

// These are the keys of the table that requireOperation searches, so each name returned is one
// that injectFault and clearFault accept.
std::vector<std::string> operationNames()
{
  std::vector<std::string> names;
  for (const auto& entry : operations()) {
    names.push_back(entry.first);
  }
  return names;
}

std::vector<LoggedCall> calls()
{
  // The lambda returns by value, so the list is copied under the lock and later calls do not
  // change what the caller holds.
  return locked([](State&, Journal& journal) {
    return journal.calls();
  });
}

void clearCalls()
{
  locked([](State&, Journal& journal) { journal.clearCalls(); });
}

namespace {

void requireOperation(const std::string& operation)
{
  if (operations().count(operation) == 0) {
    refuse("unknown operation \"" + operation + "\"");
  }
}

}

// At most one fault is armed per operation: a second injection replaces the code and the remaining
// count of the first.
void injectFault(const std::string& operation, int32_t code, int calls)
{
  requireOperation(operation);
  // kUntilCleared is compared by name, so it passes although other counts of 0 or less are
  // refused.
  if (calls <= 0 && calls != kUntilCleared) {
    refuse("a fault must last at least one call");
  }
  locked([&](State&, Journal& journal) { journal.faults[operation] = Fault{operation, code, calls}; });
}

std::vector<Fault> faults()
{
  return locked([](State&, Journal& journal) {
    std::vector<Fault> armed;
    for (const auto& entry : journal.faults) {
      armed.push_back(entry.second);
    }
    return armed;
  });
}

// Clearing an operation that has no fault armed does nothing, but an unknown name throws.
void clearFault(const std::string& operation)
{
  requireOperation(operation);
  locked([&](State&, Journal& journal) { journal.faults.erase(operation); });
}

void clearFaults()
{
  locked([](State&, Journal& journal) { journal.faults.clear(); });
}

std::vector<std::string> profileNames()
{
  std::vector<std::string> names;
  for (const Profile& profile : profiles()) {
    names.push_back(profile.name);
  }
  return names;
}

std::string currentProfile()
{
  return locked([](State& state, Journal&) { return std::string(state.profile->name); });
}

// Only the state's pointer changes, so the profile must outlive the selection. Boards already open
// are not touched here.
void selectProfile(const std::string& name)
{
  const Profile* profile = findProfile(name);
  if (!profile) {
    refuse("unknown profile \"" + name + "\"; the profiles are: " + joinNames(profileNames()));
  }
  locked([&](State& state, Journal&) { state.profile = profile; });
}

// The handles are a snapshot: a board may be closed before the caller uses its handle, and onBoard
// then refuses it.
std::vector<int32_t> openBoards()
{
  return locked([](State& state, Journal&) {
    std::vector<int32_t> handles;
    for (const auto& entry : state.boards) {
      handles.push_back(entry.first);
    }
    return handles;
  });
}

std::vector<std::string> infoFieldNames()
{
  std::vector<std::string> names;
  for (const InfoField& field : infoFields()) {
    names.push_back(field.name);
  }
  return names;
}

InfoValue boardInfo(int32_t handle, const std::string& field)
{
  const InfoField& info = infoFieldOf(field);
  return onBoard(handle, [&](Board& board) {
    const BoardInfo& values = board.info;
    // An InfoField reaches its member of BoardInfo through a pointer to member: a non-null text
    // selects the string, otherwise number is used.
    return info.text ? InfoValue(values.*info.text) : InfoValue(values.*info.number);
  });
}

void setBoardInfo(int32_t handle, const std::string& field, const InfoValue& value)
{
  const InfoField& info = infoFieldOf(field);
  // Comparing the value's kind with the field's kind here guarantees that the std::get calls below
  // find the alternative they ask for.
  if (std::holds_alternative<std::string>(value) != (info.text != nullptr)) {
    refuse("the info field " + field + " holds " + (info.text ? "a text" : "a number"));
  }
  // One place of info.size is kept back, so a field of size 12 takes at most 11 characters.
  if (info.text && std::get<std::string>(value).size() >= info.size) {
    refuse("the info field " + field + " holds at most " + std::to_string(info.size - 1) + " characters");
  }
  onBoard(handle, [&](Board& board) {
    BoardInfo& values = board.info;
    if (info.text) {
      values.*info.text = std::get<std::string>(value);
    } else {
      values.*info.number = std::get<uint32_t>(value);
    }
  });
}

std::vector<SettingKey> settingKeys()
{
  return settingKeyList();
}

int64_t boardSetting(int32_t handle, const std::string& key, uint32_t index)
{
  return onBoard(handle, [&](Board& board) {
    const uint32_t raw = settingOf(board, key, index);
    // Going through int32_t first extends the sign: 0xFFFFFFFF reads as -1 for a signed key and as
    // 4294967295 otherwise. findSettingKey cannot be null here, as settingOf has already refused
    // unknown keys.
    return findSettingKey(key)->isSigned ? int64_t(int32_t(raw)) : int64_t(raw);
  });
}

void setBoardSetting(int32_t handle, const std::string& key, uint32_t index, int64_t value)
{
  const uint32_t raw = toWord(value);
  onBoard(handle, [&](Board& board) {
    settingOf(board, key, index) = raw;
    // Runs after the store and under the same lock, so that it works from the new value.
    raiseDueInterrupt(board);
  });
}

uint32_t boardRegister(int32_t handle, uint32_t address)
{
  return onBoard(handle, [&](Board& board) { return board.readRegister(address); });
}

void setBoardRegister(int32_t handle, uint32_t address, uint32_t value)
{
  // Writes the stored value directly and not through GroupFlash::write, so setting a flash data
  // register adds no byte to a flash command.
  onBoard(handle, [&](Board& board) { board.registers[address] = value; });
}

void raiseInterrupt(int32_t handle, uint32_t count)
{
  onBoard(handle, [&](Board& board) { raiseInterrupts(board, count); });
}

PendingCounts pendingInterrupts(int32_t handle)
{
  return onBoard(handle, [&](Board& board) {
    const PendingInterrupts& pending = board.interrupts;
    return PendingCounts{pending.board, pending.vmeNotices, pending.vmeRequests};
  });
}

void injectData(int32_t handle, std::vector<unsigned char> bytes)
{
  // Exactly kReadBufferSize bytes still pass. The check runs before any lock is taken.
  if (bytes.size() > kReadBufferSize) {
    refuse("raw data of " + std::to_string(bytes.size()) + " bytes exceed the read buffer of " +
           std::to_string(kReadBufferSize) + " bytes");
  }
  onBoard(handle, [&](Board& board) {
    // The bytes are queued before the notification, so that whatever it announces is already in
    // place.
    board.transfers.push_back(std::move(bytes));
    notifyEventsProduced(board);
  });
}

Signal boardSignal(int32_t handle)
{
  return onBoard(handle, [&](Board& board) { return board.acquisition.signal; });
}

void setBoardSignal(int32_t handle, const Signal& signal)
{
  // Checked ahead of the locks, so if this throws, the board keeps its old signal.
  checkSignal(signal);
  onBoard(handle, [&](Board& board) { changeSignal(board, signal); });
}

ChannelLevels channelLevels(int32_t handle, uint32_t channel)
{
  return onBoard(handle, [&](Board& board) {
    if (channel >= board.channels) {
      refuse("channel " + std::to_string(channel) + " is out of range (the board has " +
             std::to_string(board.channels) + ")");
    }
    const ChannelTraits& traits = board.acquisition.traits.at(channel);
    // The baseline is the channel's DC level plus its own offset: a level of 2000 and an offset of
    // -12.5 give 1987.5 counts.
    return ChannelLevels{traits.amplitude, dcBaseline(board, channel) + traits.baselineOffset, traits.noise};
  });
}

uint64_t triggerOutCount(int32_t handle)
{
  return onBoard(handle, [&](Board& board) {
    // Events that have become due are produced first, or the count would miss their trigger
    // outputs.
    produceDueEvents(board);
    return board.acquisition.triggerOuts;
  });
}

uint32_t eventsReady(int32_t handle)
{
  return onBoard(handle, [&](Board& board) { return board.eventsReady(); });
}

void advanceClock(std::chrono::milliseconds step)
{
  if (step.count() < 0) {
    refuse("the clock only moves forward");
  }
  locked([&](State& state, Journal&) {
    // The clock moves before the loop, so that each board produces its events up to the new time.
    // A step of 0 is allowed and only brings the boards up to date.
    advanceBoardClock(step);
    for (const auto& entry : state.boards) {
      std::lock_guard<std::mutex> guard(entry.second->mutex);
      produceDueEvents(*entry.second);
    }
  });
}

ReadoutCounts readoutCounts()
{
  return locked([](State& state, Journal&) {
    const ReadoutMemory::Counts counts = state.memory.counts();
    return ReadoutCounts{counts.buffersOut, counts.eventsOut, counts.buffersHandedOut, counts.eventsHandedOut};
  });
}

std::vector<unsigned char> flashPage(int32_t handle, uint32_t group, uint32_t page)
{
  requirePage(page);
  return onBoard(handle, [&](Board& board) {
    // Reads the stored page without the register protocol, so a command in progress and the busy
    // hold stay as they are. A page never written gives 264 bytes of 0xFF.
    const FlashPage bytes = groupFlashOf(board, handle, group).page(page);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  });
}

void setFlashPage(int32_t handle, uint32_t group, uint32_t page, const std::vector<unsigned char>& bytes)
{
  requirePage(page);
  if (bytes.size() != kFlashPageBytes) {
    refuse("a flash page holds " + std::to_string(kFlashPageBytes) + " bytes, not " + std::to_string(bytes.size()));
  }
  // Left uninitialised, since the size check above guarantees that the copy fills every byte.
  FlashPage content;
  std::copy(bytes.begin(), bytes.end(), content.begin());
  // A register read already under way on this page returns the new bytes from here on, because
  // GroupFlash::read looks the page up again for each byte.
  onBoard(handle, [&](Board& board) { groupFlashOf(board, handle, group).setPage(page, content); });
}

// Gives what is left of the hold: set to 3, it is 2 after one status read, while -1 stays -1.
int64_t flashHold(int32_t handle, uint32_t group)
{
  return onBoard(handle, [&](Board& board) { return groupFlashOf(board, handle, group).hold(); });
}

int32_t flashFault(int32_t handle, uint32_t group)
{
  return onBoard(handle, [&](Board& board) { return groupFlashOf(board, handle, group).fault(); });
}

void setFlashFault(int32_t handle, uint32_t group, int32_t code)
{
  onBoard(handle, [&](Board& board) { groupFlashOf(board, handle, group).setFault(code); });
}

void setFlashHold(int32_t handle, uint32_t group, int64_t reads)
{
  // One comparison is enough, because -1, 0 and every positive count are valid.
  if (reads < kFlashHoldForever) {
    refuse("a hold is -1 (until released), 0 (none) or a number of status reads, not " + std::to_string(reads));
  }
  onBoard(handle, [&](Board& board) { groupFlashOf(board, handle, group).setHold(reads); });
}

}

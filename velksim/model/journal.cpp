// The call log's shards and the armed faults.
#include "velksim/model/journal.h"
#include <algorithm>
#include <functional>
#include <thread>

namespace velksim {

namespace {

// Applied twice: dropBefore trims a shard by place, and calls() cuts the merged list again.
constexpr uint64_t kMaxLoggedCalls = 100000;
constexpr uint64_t kSweepInterval = 4096;

}

// A pointer's address is not kept, only whether it was null, so its value is stored as 0.
Journal::Shown Journal::shown(const Arg& arg)
{
  if (!arg.isPointer()) {
    return {arg.value(), Shown::Kind::Number};
  }
  return {0, arg.isNull() ? Shown::Kind::Null : Shown::Kind::Pointer};
}

std::string Journal::text(const Shown& argument)
{
  switch (argument.kind) {
  case Shown::Kind::Null:
    return "null";
  case Shown::Kind::Pointer:
    return "ptr";
  case Shown::Kind::Number:
    break;
  }
  return std::to_string(argument.value);
}

// Drops the shard's calls that are beyond the log's limit when the call at
// place is logged.
void Journal::dropBefore(Shard& shard, uint64_t place)
{
  // Places rise from front to back within a shard, so looking at the front is enough. When place
  // 100005 is logged, the entry at place 5 goes and the one at place 6 stays.
  while (!shard.entries.empty() && shard.entries.front().place + kMaxLoggedCalls <= place) {
    shard.entries.pop_front();
  }
}

const std::string* Journal::keptName(const char* operation)
{
  std::lock_guard<std::mutex> guard(m_namesMutex);
  // A set's elements do not move when others are inserted, so entries may hold this pointer. No
  // name is ever removed, not even by clear(), and a repeated name yields the string already kept.
  return &*m_unknownNames.insert(operation).first;
}

void Journal::record(const std::string* name, const char* operation, std::initializer_list<Arg> args)
{
  if (!name) {
    name = keptName(operation);
  }
  Shard& shard = m_shards[std::hash<std::thread::id>()(std::this_thread::get_id()) % kShards];
  std::unique_lock<std::mutex> guard(shard.mutex);
  // The place is taken with the shard's lock held; taken earlier, two threads sharing a shard
  // could append out of order.
  const uint64_t place = m_nextPlace++;
  dropBefore(shard, place);
  Entry& entry = shard.entries.emplace_back();
  entry.place = place;
  entry.operation = name;
  entry.count = static_cast<uint32_t>(args.size());
  size_t k = 0;
  for (const Arg& arg : args) {
    const Shown argument = shown(arg);
    if (k < kInlineArguments) {
      entry.values[k] = argument.value;
      entry.kinds[k] = argument.kind;
    } else {
      entry.overflow.push_back(argument);
    }
    ++k;
  }
  // The sweep below locks each shard in turn, this one included, so keeping the lock here would
  // deadlock.
  guard.unlock();
  // Shards whose threads have stopped calling are trimmed now and then.
  if (place % kSweepInterval == 0) {
    for (Shard& other : m_shards) {
      std::lock_guard<std::mutex> otherGuard(other.mutex);
      dropBefore(other, place);
    }
  }
}

std::vector<LoggedCall> Journal::calls() const
{
  std::vector<const Entry*> kept;
  // The locks are held until the return, because kept points into the shards' deques.
  std::vector<std::unique_lock<std::mutex>> held;
  for (const Shard& shard : m_shards) {
    held.emplace_back(shard.mutex);
    for (const Entry& entry : shard.entries) {
      if (entry.place >= m_firstShown) {
        kept.push_back(&entry);
      }
    }
  }
  std::sort(kept.begin(), kept.end(), [](const Entry* a, const Entry* b) { return a->place < b->place; });
  // Idle shards are trimmed only by the sweep, so together the shards can hold more than the
  // limit; the oldest surplus is skipped.
  const size_t first = kept.size() > kMaxLoggedCalls ? kept.size() - kMaxLoggedCalls : 0;
  std::vector<LoggedCall> logged;
  logged.reserve(kept.size() - first);
  for (size_t i = first; i < kept.size(); ++i) {
    const Entry& entry = *kept[i];
    LoggedCall call{*entry.operation, {}};
    for (size_t k = 0; k < entry.count; ++k) {
      const Shown argument = k < kInlineArguments ? Shown{entry.values[k], entry.kinds[k]}
                                                  : entry.overflow[k - kInlineArguments];
      call.arguments.push_back(text(argument));
    }
    logged.push_back(std::move(call));
  }
  return logged;
}

void Journal::clearCalls()
{
  // The counter itself is not reset, so places keep rising across clears.
  m_firstShown = m_nextPlace;
  for (Shard& shard : m_shards) {
    std::lock_guard<std::mutex> guard(shard.mutex);
    shard.entries.clear();
  }
}

void Journal::clear()
{
  clearCalls();
  faults.clear();
}

bool Journal::takeFault(const std::string& operation, int32_t& code)
{
  auto it = faults.find(operation);
  if (it == faults.end()) {
    return false;
  }
  code = it->second.code;
  // A fault armed for 2 calls drops to 1 on the first and is erased on the second; the code is
  // copied out before that.
  if (it->second.calls != kUntilCleared && --it->second.calls == 0) {
    faults.erase(it);
  }
  return true;
}

}

// The simulator's call log and armed faults. Each call takes its place in
// the order of all calls from one counter, and is kept in one of several
// shards (chosen by the calling thread) under the shard's own lock, so that
// threads calling at once do not queue for one lock to be logged. Logging
// allocates nothing once a shard has grown; the text of the log is made only
// when it is read. The faults and the clearing of the log are guarded by
// the simulator's table lock.
#ifndef VELKSIM_JOURNAL_H
#define VELKSIM_JOURNAL_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include "velksim/model/velksimcall.h"
#include "velksim/model/velksimcontrol.h"

namespace velksim {

class Journal
{
public:
  // Logs a call of operation; name stays valid for the life of the process
  // (a name of the operation table), or is null for an operation the table
  // lacks, whose given name is then kept here. Takes no lock but a shard's.
  void record(const std::string* name, const char* operation, std::initializer_list<Arg> args);
  // The most recent logged calls since the last clear, oldest first.
  std::vector<LoggedCall> calls() const;
  void clearCalls();
  // Empties the log and disarms every fault.
  void clear();
  // True, with the code, when a fault is armed for the operation; counts
  // one call of it.
  bool takeFault(const std::string& operation, int32_t& code);

  std::map<std::string, Fault> faults;

private:
  // An argument as the log shows it: decimal, "null" or "ptr".
  struct Shown {
    enum class Kind : uint8_t { Number, Null, Pointer };
    int64_t value;
    Kind kind;
  };
  static Shown shown(const Arg& arg);
  static std::string text(const Shown& argument);

  // Every library operation takes fewer; the rest of a longer call is kept
  // in overflow.
  static constexpr size_t kInlineArguments = 8;
  struct Entry {
    uint64_t place;
    const std::string* operation;
    uint32_t count;
    std::array<int64_t, kInlineArguments> values;
    std::array<Shown::Kind, kInlineArguments> kinds;
    std::vector<Shown> overflow;
  };
  // One shard's calls, oldest first; none older than the log's limit of
  // calls before its newest.
  struct Shard {
    mutable std::mutex mutex;
    std::deque<Entry> entries;
  };
  static constexpr size_t kShards = 16;

  static void dropBefore(Shard& shard, uint64_t place);
  const std::string* keptName(const char* operation);

  std::atomic<uint64_t> m_nextPlace{0};
  std::array<Shard, kShards> m_shards;
  // Calls placed before it were cleared (table lock).
  uint64_t m_firstShown = 0;
  // Names of operations outside the table that calls gave.
  std::mutex m_namesMutex;
  std::set<std::string> m_unknownNames;
};

}

#endif

// The simulator's call log and armed faults. The log keeps each call as the
// arguments it was given, in a ring of the most recent calls that grows to
// its limit and then reuses its oldest entries, so that logging a call
// allocates nothing; the text of the log is made only when it is read.
// Guarded by the simulator's table lock.
#ifndef VELKSIM_JOURNAL_H
#define VELKSIM_JOURNAL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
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
  // lacks, whose given name is then kept here.
  void record(const std::string* name, const char* operation, std::initializer_list<Arg> args);
  // The logged calls, oldest first.
  std::vector<LoggedCall> calls() const;
  void clearCalls();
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
    const std::string* operation;
    uint32_t count;
    std::array<int64_t, kInlineArguments> values;
    std::array<Shown::Kind, kInlineArguments> kinds;
    std::vector<Shown> overflow;
  };

  // Reserved whole at the first call, so that it never moves while it fills.
  std::vector<Entry> m_ring;
  // Index of the oldest entry once the ring is full.
  size_t m_oldest = 0;
  // Names of operations outside the table that calls gave.
  std::set<std::string> m_unknownNames;
};

}

#endif

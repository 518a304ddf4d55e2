// The call log ring and the armed faults.
#include "velksim/model/journal.h"

namespace velksim {

namespace {

constexpr size_t kMaxLoggedCalls = 100000;

}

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

void Journal::record(const std::string* name, const char* operation, std::initializer_list<Arg> args)
{
  if (!name) {
    name = &*m_unknownNames.insert(operation).first;
  }
  if (m_ring.capacity() < kMaxLoggedCalls) {
    m_ring.reserve(kMaxLoggedCalls);
  }
  Entry* entry;
  if (m_ring.size() < kMaxLoggedCalls) {
    entry = &m_ring.emplace_back();
  } else {
    entry = &m_ring[m_oldest];
    m_oldest = (m_oldest + 1) % kMaxLoggedCalls;
  }
  entry->operation = name;
  entry->count = static_cast<uint32_t>(args.size());
  entry->overflow.clear();
  size_t k = 0;
  for (const Arg& arg : args) {
    const Shown argument = shown(arg);
    if (k < kInlineArguments) {
      entry->values[k] = argument.value;
      entry->kinds[k] = argument.kind;
    } else {
      entry->overflow.push_back(argument);
    }
    ++k;
  }
}

std::vector<LoggedCall> Journal::calls() const
{
  std::vector<LoggedCall> logged;
  logged.reserve(m_ring.size());
  for (size_t i = 0; i < m_ring.size(); ++i) {
    const Entry& entry = m_ring[(m_oldest + i) % m_ring.size()];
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
  m_ring.clear();
  m_oldest = 0;
}

bool Journal::takeFault(const std::string& operation, int32_t& code)
{
  auto it = faults.find(operation);
  if (it == faults.end()) {
    return false;
  }
  code = it->second.code;
  if (it->second.calls != kUntilCleared && --it->second.calls == 0) {
    faults.erase(it);
  }
  return true;
}

}

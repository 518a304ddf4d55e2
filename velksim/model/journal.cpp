// The call log ring and the armed faults.
#include "velksim/model/journal.h"
#include <algorithm>

namespace velksim {

namespace {

constexpr size_t kMaxLoggedCalls = 100000;

}

void Journal::record(const std::string* name, const char* operation, std::initializer_list<Arg> args)
{
  if (!name) {
    name = &*m_unknownNames.insert(operation).first;
  }
  Entry* entry;
  if (m_ring.size() < kMaxLoggedCalls) {
    entry = &m_ring.emplace_back();
  } else {
    entry = &m_ring[m_oldest];
    m_oldest = (m_oldest + 1) % kMaxLoggedCalls;
  }
  entry->operation = name;
  entry->count = args.size();
  const size_t inlined = std::min(args.size(), kInlineArguments);
  std::copy(args.begin(), args.begin() + inlined, entry->arguments.begin());
  entry->overflow.assign(args.begin() + inlined, args.end());
}

std::vector<LoggedCall> Journal::calls() const
{
  std::vector<LoggedCall> logged;
  logged.reserve(m_ring.size());
  for (size_t i = 0; i < m_ring.size(); ++i) {
    const Entry& entry = m_ring[(m_oldest + i) % m_ring.size()];
    LoggedCall call{*entry.operation, {}};
    for (size_t k = 0; k < entry.count; ++k) {
      const Arg& arg = k < kInlineArguments ? entry.arguments[k] : entry.overflow[k - kInlineArguments];
      call.arguments.push_back(arg.text());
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

// HandleRegistry maps generated handle names (stem_N) to integer values,
// grouped in namespaces. One registry serves the whole process; each
// operation takes the registry's own lock, so interpreters on different
// threads may use it at once. Failures are thrown as HandleRegistryError.
#ifndef TCLENCAP_HANDLEREGISTRY_H
#define TCLENCAP_HANDLEREGISTRY_H

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

// A namespace created twice, or a name removed that is not there; what()
// is the message.
class HandleRegistryError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

class HandleRegistry
{
public:
  static constexpr int32_t kNoSuchNamespace = -1;
  static constexpr int32_t kNoSuchHandle = -2;

  // The process-wide registry, created empty on first use.
  static HandleRegistry& instance();

  HandleRegistry() = default;
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  void createNamespace(const std::string& nameSpace);
  std::string addHandle(const std::string& nameSpace, const std::string& stem, int32_t value);
  int32_t findHandle(const std::string& nameSpace, const std::string& name) const;
  void removeHandle(const std::string& nameSpace, const std::string& name);

private:
  typedef std::map<std::string, int32_t> Handles;


  mutable std::mutex m_Lock;
  std::map<std::string, Handles> m_Namespaces;
  uint64_t m_Counter = 0;
};

#endif

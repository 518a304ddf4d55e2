// HandleRegistry: process-wide map of generated handle names to values.
#include "tclencap/handleregistry.h"

HandleRegistry& HandleRegistry::instance()
{
  // Never destroyed: handles may be looked up until the very end of the process.
  static HandleRegistry* pRegistry = new HandleRegistry;
  return *pRegistry;
}

void HandleRegistry::createNamespace(const std::string& nameSpace)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  // On a duplicate, emplace leaves the existing namespace and its handles untouched.
  if (!m_Namespaces.emplace(nameSpace, Handles()).second) {
    throw HandleRegistryError("Duplicate handle namespace creation attempted: " + nameSpace);
  }
}

std::string HandleRegistry::addHandle(const std::string& nameSpace, const std::string& stem,
                                      int32_t value)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  // One counter serves all namespaces and stems, so a number is not repeated until the low 32 bits
  // wrap. From 0x80000000 on the number is negative: that count gives "stem_-2147483648".
  int32_t number = static_cast<int32_t>(static_cast<uint32_t>(m_Counter & 0xffffffffu));
  ++m_Counter;
  std::string name = stem + "_" + std::to_string(number);
  // Creates the namespace when it is missing; a later createNamespace of the same name then
  // throws.
  m_Namespaces[nameSpace][name] = value;
  return name;
}

int32_t HandleRegistry::findHandle(const std::string& nameSpace, const std::string& name) const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  auto space = m_Namespaces.find(nameSpace);
  if (space == m_Namespaces.end()) {
    // A failed lookup is answered with a code in place of the value, where removeHandle throws.
    return kNoSuchNamespace;
  }
  auto handle = space->second.find(name);
  return handle == space->second.end() ? kNoSuchHandle : handle->second;
}

void HandleRegistry::removeHandle(const std::string& nameSpace, const std::string& name)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  auto space = m_Namespaces.find(nameSpace);
  if (space == m_Namespaces.end()) {
    throw HandleRegistryError("No such namespace in delete: " + nameSpace + "::" + name);
  }
  // The namespace stays when its last handle goes, so later lookups in it answer kNoSuchHandle,
  // not kNoSuchNamespace.
  if (space->second.erase(name) == 0) {
    throw HandleRegistryError("No such handle to delete: " + nameSpace + "::" + name);
  }
}

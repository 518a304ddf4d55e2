// UsableCpus: the affinity mask and the control group's quota, read with
// each platform's own calls.
#include "workers/usablecpus.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

#if defined(__linux__)
namespace {

// The control group of this process ("0::/path" in /proc/self/cgroup, the
// line of version 2), relative to the mount point; empty when it has none.
std::string ownControlGroup()
{
  std::ifstream file("/proc/self/cgroup");
  std::string line;
  while (std::getline(file, line)) {
    if (line.compare(0, 3, "0::") == 0) {
      return line.substr(3);
    }
  }
  return std::string();
}

}

// The tightest cpu.max cap of the group and the groups above it; 0 for none.
std::size_t quotaCpus()
{
  std::string group = ownControlGroup();
  if (group.empty()) {
    return 0;
  }
  std::size_t least = 0;
  for (;;) {
    std::ifstream file("/sys/fs/cgroup" + group + "/cpu.max");
    std::string text;
    if (file && std::getline(file, text)) {
      const std::size_t cpus = cpusOfQuota(text);
      least = cpus != 0 && (least == 0 || cpus < least) ? cpus : least;
    }
    const std::size_t slash = group.find_last_of('/');
    if (group.size() <= 1 || slash == std::string::npos) {
      return least;
    }
    group.resize(slash == 0 ? 1 : slash);
  }
}

std::size_t affinityCpus()
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return std::max(std::thread::hardware_concurrency(), 1u);
  }
  return std::max(CPU_COUNT(&set), 1);
}
#elif defined(_WIN32)
std::size_t quotaCpus()
{
  return 0;
}

std::size_t affinityCpus()
{
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    return std::max(std::thread::hardware_concurrency(), 1u);
  }
  std::size_t count = 0;
  for (; process != 0; process &= process - 1) {
    ++count;
  }
  return std::max<std::size_t>(count, 1);
}
#else
std::size_t quotaCpus()
{
  return 0;
}

std::size_t affinityCpus()
{
  return std::max(std::thread::hardware_concurrency(), 1u);
}
#endif

std::size_t cpusOfQuota(const std::string& cpuMax)
{
  std::istringstream words(cpuMax);
  long long quota = 0;
  long long period = 0;
  if (!(words >> quota >> period) || quota <= 0 || period <= 0) {
    return 0;
  }
  return static_cast<std::size_t>((quota + period - 1) / period);
}

std::size_t usableCpus()
{
  const std::size_t cpus = affinityCpus();
  const std::size_t quota = quotaCpus();
  return quota != 0 ? std::min(cpus, quota) : cpus;
}

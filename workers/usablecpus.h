// UsableCpus: how many processors this process may run on, for sizing its
// thread pools. The platform's own calls live in usablecpus.cpp alone.
#ifndef WORKERS_USABLECPUS_H
#define WORKERS_USABLECPUS_H

#include <cstddef>
#include <string>

// Processors the process may use: those of its affinity mask (Linux:
// sched_getaffinity; Windows: GetProcessAffinityMask), fewer when a Linux
// control group (version 2) caps its processor time (cpu.max of its group
// or of a group above it, rounded up); at least 1. The affinity mask is one
// system call; the quota reads a few small files.
std::size_t usableCpus();
// Its two parts: the processors of the affinity mask (at least 1), and
// those the control group's quota allows (0 for no cap).
std::size_t affinityCpus();
std::size_t quotaCpus();

// The processors a cpu.max text ("QUOTA PERIOD" in microseconds, or "max
// PERIOD") allows, rounded up; 0 for no cap or a text that is not one.
std::size_t cpusOfQuota(const std::string& cpuMax);

#endif

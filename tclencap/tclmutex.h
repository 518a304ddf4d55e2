// CTCLMutex and its scoped guard Synchronize. The process-wide mutex of the
// digitizer command is one of these; its lock and unlock deliberately do not
// block, so a handler that services events can be re-entered on its thread.
#ifndef TCLENCAP_TCLMUTEX_H
#define TCLENCAP_TCLMUTEX_H

#include <tcl.h>

class CTCLMutex
{
public:
  CTCLMutex() = default;
  virtual ~CTCLMutex() = default;
  CTCLMutex(const CTCLMutex&) = delete;
  CTCLMutex& operator=(const CTCLMutex&) = delete;

  void lock() {}
  void unlock() {}

private:
  [[maybe_unused]] Tcl_Mutex m_Mutex = nullptr;
};

class Synchronize
{
public:
  explicit Synchronize(CTCLMutex& mutex) : m_pMutex(&mutex) { m_pMutex->lock(); }
  virtual ~Synchronize() { m_pMutex->unlock(); }
  Synchronize(const Synchronize&) = delete;
  Synchronize& operator=(const Synchronize&) = delete;

private:
  CTCLMutex* m_pMutex;
};

#endif

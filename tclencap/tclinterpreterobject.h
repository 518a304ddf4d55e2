// CTCLInterpreterObject: base of everything bound to an interpreter wrapper.
#ifndef TCLENCAP_TCLINTERPRETEROBJECT_H
#define TCLENCAP_TCLINTERPRETEROBJECT_H

#include <cassert>
#include "tclencap/tclinterpreter.h"

// Holds a plain pointer to a wrapper it does not own, so the wrapper must outlive every use made
// through it. Copies share the binding. An object may start unbound, and getInterpreter asserts
// that Bind or a constructor has supplied a wrapper.
class CTCLInterpreterObject
{
public:
  explicit CTCLInterpreterObject(CTCLInterpreter* pInterp = nullptr) : m_pInterpreter(pInterp) {}
  CTCLInterpreterObject(const CTCLInterpreterObject&) = default;
  CTCLInterpreterObject& operator=(const CTCLInterpreterObject&) = default;
  virtual ~CTCLInterpreterObject() = default;

  void Bind(CTCLInterpreter* pInterp) { m_pInterpreter = pInterp; }
  CTCLInterpreter* getInterpreter() const
  {
    CTCLInterpreter* pInterp = m_pInterpreter;
    assert(pInterp != nullptr);
    return pInterp;
  }
  bool isBound() const { return m_pInterpreter != nullptr; }

private:
  CTCLInterpreter* m_pInterpreter;
};

#endif

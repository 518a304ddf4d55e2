// CException and CStateException: fixed-size action text and composed reasons.
#include "tclencap/exception.h"

#include <cstring>

CException::CException(const char* action)
{
  setAction(action);
}

CException::CException(const std::string& action)
{
  setAction(action.c_str());
}

CException::CException(const CException& rhs)
{
  setAction(rhs.m_szAction);
}

CException::~CException() = default;

const char* CException::ReasonText() const
{
  return "Unspecified Exception";
}

int CException::ReasonCode() const
{
  return -1;
}

CException& CException::operator=(const CException& rhs)
{
  // setAction clears the buffer before it copies, so assigning an object to itself would wipe its
  // text.
  if (this != &rhs) {
    setAction(rhs.m_szAction);
  }
  return *this;
}

// Keeps at most kActionSize - 1 characters; the buffer always ends in a zero.
void CException::setAction(const char* action)
{
  // A null action is kept as empty text.
  const char* text = action ? action : "";
  std::memset(m_szAction, 0, sizeof(m_szAction));
  std::memcpy(m_szAction, text, strnlen(text, kActionSize - 1));
}

CStateException::CStateException(const char* erroneousState, const char* allowedState,
                                 const char* action)
  : CException(action)
{
  // Composed once and kept in the object, so that ReasonText can hand out a pointer that outlives
  // the call.
  m_Reason = "Invalid object state when: ";
  // This is the base's stored copy, already cut to size and never null; the two state arguments
  // are appended as they come and must not be null.
  m_Reason += WasDoing();
  m_Reason += " relevant erroneous state: ";
  m_Reason += erroneousState;
  m_Reason += " relevant allowed state: ";
  m_Reason += allowedState;
}

const char* CStateException::ReasonText() const
{
  return m_Reason.c_str();
}

// The framework's exception hierarchy: CException carries the action that
// failed; CStateException reports an operation that the object's state does
// not allow. CTCLException (tclexception.h) reports a failed Tcl call. Each
// is a std::exception whose what() is its ReasonText.
#ifndef TCLENCAP_EXCEPTION_H
#define TCLENCAP_EXCEPTION_H

#include <exception>
#include <string>

class CException : public std::exception
{
public:
  static constexpr int kActionSize = 1024;

  explicit CException(const char* action);
  explicit CException(const std::string& action);
  CException(const CException& rhs);
  virtual ~CException();

  virtual const char* ReasonText() const;
  const char* what() const noexcept override { return ReasonText(); }
  virtual int ReasonCode() const;
  // Replaces only the action text; derived fields stay as they are.
  virtual CException& operator=(const CException& rhs);

  const char* WasDoing() const { return m_szAction; }

private:
  void setAction(const char* action);

  char m_szAction[kActionSize];
};

class CStateException : public CException
{
public:
  CStateException(const char* erroneousState, const char* allowedState, const char* action);
  CStateException(const CStateException& rhs) = default;
  CStateException& operator=(const CStateException& rhs) = default;

  const char* ReasonText() const override;

private:
  std::string m_Reason;
};

#endif

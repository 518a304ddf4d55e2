// CTCLObject: a reference-counted handle on a Tcl value, with checked
// conversions and list access. Modifying a shared value never changes it in
// place (copy-on-write), so other holders keep seeing the old value.
#ifndef TCLENCAP_TCLOBJECT_H
#define TCLENCAP_TCLOBJECT_H

#include <string>
#include <vector>
#include "tclencap/tclcompat.h"
#include "tclencap/tclinterpreterobject.h"

class CTCLObject : public CTCLInterpreterObject
{
public:
  CTCLObject();
  explicit CTCLObject(Tcl_Obj* pObject);
  CTCLObject(const CTCLObject& rhs);
  ~CTCLObject() override;

  // Shares rhs's Tcl value and interpreter binding.
  CTCLObject& operator=(const CTCLObject& rhs);

  Tcl_Obj* getObject() const;

  CTCLObject& operator=(int value);
  CTCLObject& operator=(double value);
  CTCLObject& operator=(const std::string& value);
  CTCLObject& operator=(const char* value);

  // Each appends one list element; the interpreter must be bound.
  CTCLObject& operator+=(int value);
  CTCLObject& operator+=(double value);
  CTCLObject& operator+=(const std::string& value);
  CTCLObject& operator+=(const char* value);
  CTCLObject& operator+=(const CTCLObject& element);

  // Conversions that need the interpreter; a failure throws CTCLException.
  explicit operator int() const;
  explicit operator double() const;
  explicit operator bool() const;
  // The text up to its first zero byte; never fails.
  explicit operator std::string() const;

  std::vector<CTCLObject> getListElements() const;
  int llength() const;
  // An index outside the list gives an empty object, not an error.
  CTCLObject lindex(int index) const;

private:
  template <typename T>
  T converted(int (*get)(Tcl_Interp*, Tcl_Obj*, T*), const char* action) const;
  void replaceWith(Tcl_Obj* pObject);
  void unshareForSet();
  void unshareForAppend();
  void appendElement(Tcl_Obj* pElement);

  Tcl_Obj* m_pObject;
};

typedef std::vector<CTCLObject> CTCLObjectVector;

#endif

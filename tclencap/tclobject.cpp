// CTCLObject: reference counting, copy-on-write assignment and appending,
// checked conversions and list access over a Tcl_Obj.
#include "tclencap/tclobject.h"

#include "tclencap/tclexception.h"

// Each handle holds one reference on its Tcl value, taken in the constructors and given back in
// the destructor; replaceWith moves it when the handle changes value. Setters and appends first
// make the value unshared, then modify it in place. Conversions, list reads and appends go through
// the bound interpreter, and a failed conversion or list read becomes a CTCLException carrying
// Tcl's message.
CTCLObject::CTCLObject() : m_pObject(Tcl_NewObj())
{
  Tcl_IncrRefCount(m_pObject);
}

CTCLObject::CTCLObject(Tcl_Obj* pObject) : m_pObject(pObject)
{
  assert(m_pObject != 0);
  Tcl_IncrRefCount(m_pObject);
}

CTCLObject::CTCLObject(const CTCLObject& rhs)
  : CTCLInterpreterObject(rhs), m_pObject(rhs.m_pObject)
{
  Tcl_IncrRefCount(m_pObject);
}

CTCLObject::~CTCLObject()
{
  Tcl_DecrRefCount(m_pObject);
}

CTCLObject& CTCLObject::operator=(const CTCLObject& rhs)
{
  if (this != &rhs) {
    // The binding is copied as well, so assigning from an unbound object leaves this one unbound.
    // The assignments from numbers and text keep the present binding.
    CTCLInterpreterObject::operator=(rhs);
    replaceWith(rhs.m_pObject);
  }
  return *this;
}

Tcl_Obj* CTCLObject::getObject() const
{
  assert(m_pObject != 0);
  return m_pObject;
}

CTCLObject& CTCLObject::operator=(int value)
{
  unshareForSet();
  Tcl_SetIntObj(m_pObject, value);
  return *this;
}

CTCLObject& CTCLObject::operator=(double value)
{
  unshareForSet();
  Tcl_SetDoubleObj(m_pObject, value);
  return *this;
}

CTCLObject& CTCLObject::operator=(const std::string& value)
{
  return *this = value.c_str();
}

CTCLObject& CTCLObject::operator=(const char* value)
{
  unshareForSet();
  Tcl_SetStringObj(m_pObject, value, -1);
  return *this;
}

CTCLObject& CTCLObject::operator+=(int value)
{
  appendElement(Tcl_NewIntObj(value));
  return *this;
}

CTCLObject& CTCLObject::operator+=(double value)
{
  appendElement(Tcl_NewDoubleObj(value));
  return *this;
}

CTCLObject& CTCLObject::operator+=(const std::string& value)
{
  return *this += value.c_str();
}

CTCLObject& CTCLObject::operator+=(const char* value)
{
  appendElement(Tcl_NewStringObj(value, -1));
  return *this;
}

CTCLObject& CTCLObject::operator+=(const CTCLObject& element)
{
  // The element's value is shared, not copied. The list's reference makes it count as shared, so a
  // later change through the element's handle leaves the list alone.
  appendElement(element.getObject());
  return *this;
}

CTCLObject::operator int() const
{
  return converted<int>(Tcl_GetIntFromObj, "CTCLObject::operator int - Conversion to int failed");
}

CTCLObject::operator double() const
{
  return converted<double>(Tcl_GetDoubleFromObj,
                           "CTCLObject::operator double - failed to parse as dbl.");
}

CTCLObject::operator bool() const
{
  // Tcl writes the truth value into an int, hence the int conversion and the comparison.
  return converted<int>(Tcl_GetBooleanFromObj,
                        "CTCLObject::operator bool - failed to parse as bool") != 0;
}

CTCLObject::operator std::string() const
{
  return std::string(Tcl_GetString(m_pObject));
}

std::vector<CTCLObject> CTCLObject::getListElements() const
{
  CTCLInterpreter* pInterp = getInterpreter();
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  int status = Tcl_ListObjGetElements(pInterp->getInterpreter(), m_pObject, &count, &elements);
  if (status != TCL_OK) {
    throw CTCLException(*pInterp, status, "CTCLObject::getListElements");
  }
  std::vector<CTCLObject> result;
  result.reserve(static_cast<size_t>(count));
  for (Tcl_Size i = 0; i < count; ++i) {
    // The array belongs to the list value. Each handle takes its own reference, so the results
    // stay valid after the list changes or is freed.
    result.emplace_back(elements[i]);
    result.back().Bind(pInterp);
  }
  return result;
}

int CTCLObject::llength() const
{
  CTCLInterpreter* pInterp = getInterpreter();
  Tcl_Size length = 0;
  int status = Tcl_ListObjLength(pInterp->getInterpreter(), m_pObject, &length);
  if (status != TCL_OK) {
    throw CTCLException(*pInterp, status, "CTCLObject::llength()");
  }
  return static_cast<int>(length);
}

CTCLObject CTCLObject::lindex(int index) const
{
  CTCLInterpreter* pInterp = getInterpreter();
  CTCLObject result;
  result.Bind(pInterp);
  Tcl_Obj* pElement = nullptr;
  int status = Tcl_ListObjIndex(pInterp->getInterpreter(), m_pObject, index, &pElement);
  if (status != TCL_OK) {
    throw CTCLException(*pInterp, status, "CTCLObject::lindex");
  }
  // For an index outside the list Tcl reports TCL_OK with a null element, and the result keeps its
  // initial empty value.
  if (pElement) {
    result.replaceWith(pElement);
  }
  return result;
}

// The value as Tcl's conversion get makes it; a failure throws CTCLException
// with Tcl's message and the action text.
template <typename T>
T CTCLObject::converted(int (*get)(Tcl_Interp*, Tcl_Obj*, T*), const char* action) const
{
  CTCLInterpreter* pInterp = getInterpreter();
  T value{};
  int status = get(pInterp->getInterpreter(), m_pObject, &value);
  if (status != TCL_OK) {
    throw CTCLException(*pInterp, status, action);
  }
  return value;
}

// Takes a reference on pObject before giving back the current one, so
// replacing an object by itself is safe.
void CTCLObject::replaceWith(Tcl_Obj* pObject)
{
  Tcl_IncrRefCount(pObject);
  Tcl_DecrRefCount(m_pObject);
  m_pObject = pObject;
}

void CTCLObject::unshareForSet()
{
  // Tcl panics when a shared value is set. The old content is about to be overwritten, so an empty
  // value serves and no copy is needed.
  if (Tcl_IsShared(m_pObject)) {
    replaceWith(Tcl_NewObj());
  }
}

void CTCLObject::unshareForAppend()
{
  if (Tcl_IsShared(m_pObject)) {
    // The old elements must survive here, so the value is duplicated. If two handles share the
    // list 1 2, appending 3 gives this one 1 2 3 while the other keeps 1 2.
    replaceWith(Tcl_DuplicateObj(m_pObject));
  }
}

// The list takes its own reference on the element; a fresh element made by
// the caller is released here when the append did not keep it.
void CTCLObject::appendElement(Tcl_Obj* pElement)
{
  // This comes before the sharing test so that a list can be appended to itself: a sole reference
  // rises from 1 to 2, the value counts as shared, and the append goes to a duplicate. Without it
  // the list would become its own element.
  Tcl_IncrRefCount(pElement);
  unshareForAppend();
  Tcl_ListObjAppendElement(getInterpreter()->getInterpreter(), m_pObject, pElement);
  Tcl_DecrRefCount(pElement);
}

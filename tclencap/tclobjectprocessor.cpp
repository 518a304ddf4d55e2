// CTCLObjectProcessor: registers an object as a Tcl object command and turns
// whatever its command operation throws into a Tcl error result.
#include "tclencap/tclobjectprocessor.h"

#include <utility>
#include "tclencap/exception.h"
#include "tclencap/tclcompat.h"
#include "tclencap/tclexception.h"

namespace {

// Holds back Tcl's freeing of a block (Tcl_Preserve) for a scope.
class Preserved
{
public:
  explicit Preserved(ClientData pBlock) : m_pBlock(pBlock) { Tcl_Preserve(m_pBlock); }
  ~Preserved() { Tcl_Release(m_pBlock); }
  Preserved(const Preserved&) = delete;
  Preserved& operator=(const Preserved&) = delete;

private:
  ClientData m_pBlock;
};

// The command's delete callback frees its object through Tcl_EventuallyFree.
void destroyProcessor(TclcompatFreeBlock pBlock)
{
  delete reinterpret_cast<CTCLObjectProcessor*>(pBlock);
}

}

CTCLObjectProcessor::CTCLObjectProcessor(CTCLInterpreter& interp, std::string name)
  : CTCLInterpreterObject(&interp), m_Token(nullptr), m_fRegistered(false), m_Name(std::move(name))
{
  Register();
}

CTCLObjectProcessor::~CTCLObjectProcessor()
{
  try {
    Unregister();
  }
  catch (...) {
    // The command may already be gone from Tcl; there is no one left to tell.
  }
}

void CTCLObjectProcessor::Register()
{
  if (m_fRegistered) {
    throw CStateException("true", "false", "Registering a CTCLObjectCommand - already registered");
  }
  m_Token = Tcl_CreateObjCommand(getInterpreter()->getInterpreter(), m_Name.c_str(),
                                 commandCallback, this, deleteCallback);
  m_fRegistered = true;
}

void CTCLObjectProcessor::Unregister()
{
  if (!m_fRegistered) {
    return;
  }
  // Cleared first: the delete callback that follows must leave the object alone.
  m_fRegistered = false;
  int status = Tcl_DeleteCommandFromToken(getInterpreter()->getInterpreter(), m_Token);
  if (status != 0) {
    m_fRegistered = true;
    throw CTCLException(*getInterpreter(), status, "Unregistering object command");
  }
}

int CTCLObjectProcessor::commandCallback(ClientData pData, Tcl_Interp* pInterp, int objc,
                                         Tcl_Obj* const objv[])
{
  CTCLObjectProcessor* pObject = static_cast<CTCLObjectProcessor*>(pData);
  // Released in reverse order: the object first, then the interpreter, whose
  // pending deletion deletes the command and so, at last, the object.
  Preserved interpreterKept(pInterp);
  Preserved objectKept(pObject);
  std::vector<CTCLObject> words;
  words.reserve(static_cast<size_t>(objc));
  for (int i = 0; i < objc; ++i) {
    words.emplace_back(objv[i]);
  }
  CTCLInterpreter& interp = *pObject->getInterpreter();
  try {
    return (*pObject)(interp, words);
  }
  catch (...) {
    try {
      pObject->reportFailure(interp, words);
    }
    catch (...) {
      // No exception may cross back into Tcl.
      Tcl_SetResult(pInterp, const_cast<char*>("Unexpected exception type processing a Tcl command"),
                    TCL_STATIC);
    }
  }
  return TCL_ERROR;
}

void CTCLObjectProcessor::reportFailure(CTCLInterpreter& interp, const std::vector<CTCLObject>&)
{
  try {
    throw;
  }
  catch (const CException& exception) {
    interp.setResult(exception.ReasonText());
  }
  catch (...) {
    interp.setResult("Unexpected exception type processing a Tcl command");
  }
}

// Tcl deleted the command, or the object's destructor is deleting it (the
// registered flag is then clear already).
void CTCLObjectProcessor::deleteCallback(ClientData pData)
{
  CTCLObjectProcessor* pObject = static_cast<CTCLObjectProcessor*>(pData);
  if (!pObject->m_fRegistered) {
    return;
  }
  pObject->m_fRegistered = false;
  if (pObject->m_fOwnedByCommand) {
    Tcl_EventuallyFree(pObject, destroyProcessor);
  }
}

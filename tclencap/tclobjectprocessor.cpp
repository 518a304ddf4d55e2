// CTCLObjectProcessor: registers an object as a Tcl object command and turns
// whatever its command operation throws into a Tcl error result.
#include "tclobjectprocessor.h"

#include <utility>
#include "exception.h"
#include "tclexception.h"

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

void CTCLObjectProcessor::onDelete() {}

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
  int status = Tcl_DeleteCommandFromToken(getInterpreter()->getInterpreter(), m_Token);
  if (status != 0) {
    throw CTCLException(*getInterpreter(), status, "Unregistering object command");
  }
  m_fRegistered = false;
}

int CTCLObjectProcessor::commandCallback(ClientData pData, Tcl_Interp* pInterp, int objc,
                                         Tcl_Obj* const objv[])
{
  CTCLObjectProcessor* pObject = static_cast<CTCLObjectProcessor*>(pData);
  std::vector<CTCLObject> words;
  words.reserve(static_cast<size_t>(objc));
  for (int i = 0; i < objc; ++i) {
    words.emplace_back(objv[i]);
  }
  try {
    return (*pObject)(*pObject->getInterpreter(), words);
  }
  catch (std::string message) {
    Tcl_SetResult(pInterp, const_cast<char*>(message.c_str()), TCL_VOLATILE);
  }
  catch (const char* message) {
    Tcl_SetResult(pInterp, const_cast<char*>(message), TCL_VOLATILE);
  }
  catch (const CException& exception) {
    Tcl_SetResult(pInterp, const_cast<char*>(exception.ReasonText()), TCL_VOLATILE);
  }
  catch (...) {
    Tcl_SetResult(pInterp, const_cast<char*>("Unexpected exception type processing a Tcl command"),
                  TCL_STATIC);
  }
  return TCL_ERROR;
}

void CTCLObjectProcessor::deleteCallback(ClientData pData)
{
  static_cast<CTCLObjectProcessor*>(pData)->onDelete();
}

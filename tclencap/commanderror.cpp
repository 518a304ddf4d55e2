// Command errors: a message and an error code, and how the code reaches Tcl.
#include "tclencap/commanderror.h"

#include <utility>
#include "tclencap/tclcompat.h"
#include "tclencap/tclinterpreter.h"

namespace {

// Answers a new list object with no reference taken.
Tcl_Obj* listOf(const std::vector<std::string>& words)
{
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const std::string& word : words) {
    Tcl_ListObjAppendElement(nullptr, list,
                             Tcl_NewStringObj(word.data(), static_cast<Tcl_Size>(word.size())));
  }
  return list;
}

}

CCommandError::CCommandError(std::string message, std::vector<std::string> errorCode,
                             std::vector<std::string> detail)
  : m_Message(std::move(message)), m_ErrorCode(std::move(errorCode)), m_Detail(std::move(detail))
{
}

void setErrorCode(CTCLInterpreter& interp, const CCommandError& error)
{
  Tcl_Obj* code = listOf(error.errorCode());
  if (!error.detail().empty()) {
    Tcl_ListObjAppendElement(nullptr, code, listOf(error.detail()));
  }
  Tcl_SetObjErrorCode(interp.getInterpreter(), code);
}

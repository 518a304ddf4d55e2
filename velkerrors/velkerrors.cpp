// The VELK error-code classes shared by the package's commands.
#include "velkerrors/velkerrors.h"

#include <utility>
#include "tclencap/exception.h"
#include "tclencap/handleregistry.h"
#include "tclencap/tclexception.h"

namespace {

// First word of every code built below. Scripts can match on it, so a change here changes all the
// codes at once.
const char* const kPrefix = "VELK";

}

CCommandError plainError(const std::string& message)
{
  return CCommandError(message, {kPrefix, "ERROR"});
}

CCommandError usageError(const std::string& message)
{
  return CCommandError(message, {kPrefix, "USAGE"});
}

CCommandError usageError(const WrongWordCount& failure)
{
  // what() becomes a std::string here, so this picks the string overload and both forms share one
  // USAGE code.
  return usageError(failure.what());
}

CCommandError subcommandError(const std::string& message, const std::string& word,
                              std::vector<std::string> known)
{
  // The known words travel beside the code as a separate argument, not as further elements of it.
  // They are taken by value and moved on.
  return CCommandError(message, {kPrefix, "SUBCOMMAND", word}, std::move(known));
}

CCommandError subcommandError(const UnknownSubcommand& failure)
{
  return subcommandError(failure.what(), failure.word(), failure.known());
}

CCommandError handleError(const std::string& message, const std::string& name)
{
  return CCommandError(message, {kPrefix, "HANDLE", name});
}

CCommandError valueError(const std::string& message, const char* kind)
{
  return CCommandError(message, {kPrefix, "VALUE", kind});
}

CCommandError valueError(const std::string& message, const char* kind, const std::string& word)
{
  // The refused word becomes a fourth element; the overload without a word stops after the kind.
  return CCommandError(message, {kPrefix, "VALUE", kind, word});
}

CCommandError wordError(const std::string& message, const std::string& word,
                        std::vector<std::string> expected)
{
  return CCommandError(message, {kPrefix, "VALUE", "WORD", word}, std::move(expected));
}

CCommandError libraryError(const std::string& message, int32_t code, const std::string& name)
{
  // The number goes in as decimal text: code -3 with name X gives VELK LIBRARY -3 X.
  return CCommandError(message, {kPrefix, "LIBRARY", std::to_string(code), name});
}

CCommandError reportedValueError(const std::string& message, int32_t value)
{
  return CCommandError(message, {kPrefix, "REPORTED", std::to_string(value)});
}

CCommandError familyError(const std::string& message, const std::string& family)
{
  return CCommandError(message, {kPrefix, "FAMILY", family});
}

CCommandError fileError(const std::string& message, const std::string& id)
{
  return CCommandError(message, {kPrefix, "FILE", id});
}

CCommandError streamError(const std::string& message, const std::string& id)
{
  return CCommandError(message, {kPrefix, "STREAM", id});
}

CCommandError formatError(const std::string& message)
{
  return CCommandError(message, {kPrefix, "FORMAT"});
}

CCommandError currentCommandError(const char* fallback)
{
  try {
    // Rethrows the exception in flight so the handlers below can sort it by type. With no
    // exception being handled, this ends the program through std::terminate. Handlers are tried
    // from the top, so one for a base class must stay below those for its derived classes.
    throw;
  }
  catch (const CCommandError& error) {
    // Already classified: its code and message pass through unchanged.
    return error;
  }
  catch (const WrongWordCount& failure) {
    return usageError(failure);
  }
  catch (const UnknownSubcommand& failure) {
    return subcommandError(failure);
  }
  catch (const HandleRegistryError& error) {
    return plainError(error.what());
  }
  catch (const CTCLException& exception) {
    return valueError(exception.ReasonText(), "TCL");
  }
  catch (const CException& exception) {
    return plainError(exception.ReasonText());
  }
  catch (...) {
    // Nothing is known of the type here, so the caller's text stands in for a message.
    return plainError(fallback);
  }
}

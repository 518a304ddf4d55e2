// Carries out a table-driven sub-command row, whose word count the dispatch
// has checked: handle, argument conversions, the one library call, and the
// result built from what it read.
#include "digitizer/digitizer.h"

#include "digitizer/subcommandhelpers.h"

namespace {

// Runs every row along one path, with position as the only link between its parts: word 3 + i is
// converted by row.arguments[i] into inputs[i], and the value outputs[i] is shown as
// row.outputs[i] says. A word that cannot be converted throws, and nothing here catches it, so the
// library operation is reached only when all words are good. Values travel as unsigned 32-bit
// numbers both ways; signs, words and booleans exist only at the Tcl end.
const std::size_t kFirstArgumentWord = 3;

}

// The handle is resolved before any argument, so trouble with it is reported ahead of a bad
// argument. The status is checked before the outputs are used, which keeps values from a failed
// call out of the result.
int CDigitizer::runSetting(const SettingRow& row, CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  int32_t handle = getHandle(objv[2]);
  LibraryValues inputs = takeArguments(row, objv);
  LibraryValues outputs;
  checkLibraryStatus(row.call(handle, inputs, outputs));
  setOutputs(interp, row.outputs, outputs);
  return TCL_OK;
}

// Converts the argument words left to right; words marked checkedLast are
// looked up only after all the others have been converted.
LibraryValues CDigitizer::takeArguments(const SettingRow& row, const CTCLObjectVector& objv) const
{
  // Starting from zeros gives an omitted optional argument its value: getRecordLength with three
  // words passes a single input of 0.
  LibraryValues inputs(row.arguments.size(), 0);
  // The order of the passes decides which error is reported. In setInspectionParams the
  // magnification is word 5 and the boolean word 6; if both are bad, the boolean's error comes
  // out, because word 5 waits for the second pass.
  for (bool lastPass : {false, true}) {
    for (std::size_t i = 0; i < row.arguments.size(); ++i) {
      const Argument& argument = row.arguments[i];
      std::size_t word = kFirstArgumentWord + i;
      if (argument.checkedLast != lastPass || (argument.optional && word >= objv.size())) {
        continue;
      }
      // Stored by the argument's place in the row, not by the order of conversion, so a word
      // checked last still reaches the call in its own position.
      inputs[i] = argumentValue(argument, objv.at(word));
    }
  }
  return inputs;
}

uint32_t CDigitizer::argumentValue(const Argument& argument, const CTCLObject& word) const
{
  switch (argument.kind) {
  case Argument::Integer:
    // A negative number keeps its 32-bit pattern: -1 is passed on as 0xffffffff.
    return static_cast<uint32_t>(getInteger(word, argument.message));
  case Argument::TclInteger:
    return static_cast<uint32_t>(static_cast<int>(word));
  case Argument::Boolean:
    return getBoolean(word, argument.message) ? 1 : 0;
  case Argument::TclBoolean:
    return static_cast<bool>(word) ? 1 : 0;
  case Argument::TableWord:
    return static_cast<uint32_t>(lookupEnum(argument.table(), static_cast<std::string>(word),
                                            argument.message));
  case Argument::WordPair:
  case Argument::QuotedWordPair: {
    // The comparison is exact and case-sensitive, so "Rising" does not match "rising".
    std::string text = static_cast<std::string>(word);
    if (text == argument.zeroWord) {
      return 0;
    }
    if (text == argument.oneWord) {
      return 1;
    }
    // For the quoted kind, a message ending in "but was: '" and the word "foo" give "but was:
    // 'foo'".
    std::string message = argument.kind == Argument::QuotedWordPair ? argument.message + text + "'"
                                                                    : std::string(argument.message);
    throw wordError(message, text, {argument.zeroWord, argument.oneWord});
  }
  }
  // Each kind above returns or throws, so this is reached only by a value outside the enumeration,
  // or by a new kind that was given no case.
  throw plainError("Unsupported argument kind");
}

CTCLObject CDigitizer::outputValue(CTCLInterpreter& interp, const Output& output, uint32_t value) const
{
  CTCLObject result;
  result.Bind(&interp);
  switch (output.kind) {
  case Output::Integer:
    // Undoes the unsigned storage: 0xffffffff is shown as -1.
    result = static_cast<int>(static_cast<int32_t>(value));
    break;
  case Output::ExactlyOne:
    result = value == 1 ? 1 : 0;
    break;
  case Output::TrueFalse:
    result = value == 1 ? "true" : "false";
    break;
  case Output::TableWord:
    // With a mask of 0x3, a value of 0x6 is looked up as 2.
    result = lookupEnumName(output.table(), static_cast<int32_t>(value & output.mask),
                            output.message);
    break;
  case Output::WordPair:
    result = value == 0 ? output.zeroWord : output.otherWord;
    break;
  }
  return result;
}

// A single value is the result itself; several form a list.
void CDigitizer::setOutputs(CTCLInterpreter& interp, const std::vector<Output>& outputs,
                            const LibraryValues& values) const
{
  // A row without outputs leaves the interpreter's result as it was.
  if (outputs.empty()) {
    return;
  }
  if (outputs.size() == 1) {
    // The call must supply at least as many values as the row has outputs; further ones are
    // ignored.
    interp.setResult(outputValue(interp, outputs[0], values.at(0)));
    return;
  }
  CTCLObject list;
  list.Bind(&interp);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // Elements follow the row's order. For getInterruptConfig, the values 1, 3, 5, 7, 1 become the
    // list "1 3 5 7 ack".
    list += outputValue(interp, outputs[i], values.at(i));
  }
  interp.setResult(list);
}

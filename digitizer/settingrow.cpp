// Builders for the parts of a sub-command row.
#include "digitizer/settingrow.h"

#include <cstdint>

namespace settingrow {

namespace {

// Fills in the parts of a SettingRow: how many words a command may have, how each argument word is
// read and how each value read back is shown. Every builder returns a plain aggregate filled by
// position, so a field added or moved in Argument or Output has to be matched in each of them.
// Fields a kind does not use are null or false, and an output that needs no masking gets a mask of
// all ones. Arguments and outputs keep the message and word pointers as given, so the strings must
// live as long as the rows.
const char* const kIncorrectCount = "Incorrect number of parameters";
const char* const kTooFew = "Too Few parameters";

}

// The count covers the whole command, whose arguments begin at word 3 after the handle at word 2.
// exactly(3) therefore means a handle and no arguments, and exactly(5) means two arguments.
WordCount exactly(std::size_t count)
{
  return within(count, count);
}

WordCount within(std::size_t least, std::size_t most)
{
  return wordsBetween(least, most, kIncorrectCount);
}

// The upper bound should be 3 plus the number of arguments in the row, since takeArguments never
// looks at words beyond them. between(4, 5) fits one required argument followed by one optional
// one.
WordCount between(std::size_t least, std::size_t most)
{
  return {least, kTooFew, most, "Too many parameters"};
}

// No word count can exceed SIZE_MAX, so the upper bound has no message to give.
WordCount atLeast(std::size_t least)
{
  return {least, kTooFew, SIZE_MAX, nullptr};
}

Argument integer(const char* message)
{
  return {Argument::Integer, message, nullptr, nullptr, nullptr, false, false};
}

// The message stays null because argumentValue does not read it for this kind; the same holds for
// tclBoolean().
Argument tclInteger()
{
  return {Argument::TclInteger, nullptr, nullptr, nullptr, nullptr, false, false};
}

// The row's word count must also accept the shorter command, or the dispatch turns it away before
// the default of 0 can apply.
Argument optionalTclInteger()
{
  Argument argument = tclInteger();
  argument.optional = true;
  return argument;
}

Argument boolean()
{
  return {Argument::Boolean, "Conversion Failed", nullptr, nullptr, nullptr, false, false};
}

Argument tclBoolean()
{
  return {Argument::TclBoolean, nullptr, nullptr, nullptr, nullptr, false, false};
}

// The table is kept as a function and called at each conversion, so building a row does not look
// the table up.
Argument tableWord(WordTableMember table, const char* message)
{
  return {Argument::TableWord, message, table, nullptr, nullptr, false, false};
}

// The order of the words decides the value: with "rising" first and "falling" second, "rising"
// gives 0 and "falling" gives 1.
Argument wordPair(const char* zeroWord, const char* oneWord, const char* message)
{
  return {Argument::WordPair, message, nullptr, zeroWord, oneWord, false, false};
}

// The message should end with an opening quote, because the runner adds only the rejected word and
// the closing one.
Argument quotedWordPair(const char* zeroWord, const char* oneWord, const char* message)
{
  return {Argument::QuotedWordPair, message, nullptr, zeroWord, oneWord, false, false};
}

// Works on its own copy and changes only when the word is converted; the value keeps its place
// among the inputs.
Argument checkedLast(Argument argument)
{
  argument.checkedLast = true;
  return argument;
}

Output asInteger()
{
  return {Output::Integer, nullptr, 0xffffffffu, nullptr, nullptr, nullptr};
}

Output asExactlyOne()
{
  return {Output::ExactlyOne, nullptr, 0xffffffffu, nullptr, nullptr, nullptr};
}

Output asTrueFalse()
{
  return {Output::TrueFalse, nullptr, 0xffffffffu, nullptr, nullptr, nullptr};
}

// The mask is applied before the lookup, so bits outside it can neither change the word found nor
// make the lookup fail.
Output asTableWord(WordTableMember table, const char* message, uint32_t mask)
{
  return {Output::TableWord, table, mask, message, nullptr, nullptr};
}

Output asWordPair(const char* zeroWord, const char* otherWord)
{
  return {Output::WordPair, nullptr, 0xffffffffu, nullptr, zeroWord, otherWord};
}

}

// The row that describes one table-driven sub-command of ::VELK::digitizer:
// its word counts, how each argument word is converted, the library
// operation it calls, and how the values read back form the result.
#ifndef DIGITIZER_SETTINGROW_H
#define DIGITIZER_SETTINGROW_H

#include <cstddef>
#include <vector>
#include "digitizer/librarycall.h"
#include "digitizer/wordtables.h"
#include "tclencap/subcommandtable.h"

// One of the word tables of wordtables.h.
typedef const WordTable& (*WordTableMember)();

// The builders of a row's parts (exactly(), integer(), asWordPair(), ...)
// are in namespace settingrow, which the table of rows opens. The word-count
// builders give every ::VELK::digitizer sub-command its rule.
namespace settingrow {

// "Incorrect number of parameters" for any other count.
WordCount exactly(std::size_t count);
// "Incorrect number of parameters" for any count outside the bounds.
WordCount within(std::size_t least, std::size_t most);
// "Too Few parameters" and "Too many parameters": for commands with an
// optional last argument.
WordCount between(std::size_t least, std::size_t most);
// "Too Few parameters"; any more words are taken (or checked by the
// handler once the words before them have told it how many it needs).
WordCount atLeast(std::size_t least);

}

// How one argument word (words 3 on) becomes a library input value.
struct Argument
{
  enum Kind
  {
    Integer,     // getInteger with the message
    TclInteger,  // CTCLObject's int conversion: Tcl's own message on failure
    Boolean,     // getBoolean with the message; 1 or 0
    TclBoolean,  // CTCLObject's bool conversion: Tcl's own message; 1 or 0
    TableWord,   // looked up in a word table
    WordPair,    // exactly zeroWord (0) or oneWord (1)
    QuotedWordPair,  // as WordPair; the message is followed by the word and "'"
  };
  Kind kind;
  const char* message;
  WordTableMember table;
  const char* zeroWord;
  const char* oneWord;
  // Word checked only after every other argument has been converted.
  bool checkedLast;
  // Taken only when the command has a word for it, otherwise 0.
  bool optional;
};

namespace settingrow {

Argument integer(const char* message = "Conversion Failed");
Argument tclInteger();
Argument optionalTclInteger();
Argument boolean();
Argument tclBoolean();
Argument tableWord(WordTableMember table, const char* message);
Argument wordPair(const char* zeroWord, const char* oneWord, const char* message);
Argument quotedWordPair(const char* zeroWord, const char* oneWord, const char* message);
Argument checkedLast(Argument argument);

}

// How one value read back by the library appears in the result.
struct Output
{
  enum Kind
  {
    Integer,     // the 32-bit value taken as signed
    ExactlyOne,  // integer 1 when the value is exactly 1, else 0
    TrueFalse,   // "true" when the value is exactly 1, else "false"
    TableWord,   // the table's word for the value, after masking
    WordPair,    // zeroWord for 0, otherWord for any other value
  };
  Kind kind;
  WordTableMember table;
  uint32_t mask;
  const char* message;
  const char* zeroWord;
  const char* otherWord;
};

namespace settingrow {

Output asInteger();
Output asExactlyOne();
Output asTrueFalse();
Output asTableWord(WordTableMember table, const char* message, uint32_t mask = 0xffffffffu);
Output asWordPair(const char* zeroWord, const char* otherWord);

}

struct SettingRow
{
  const char* name;
  WordCount words;
  std::vector<Argument> arguments;
  LibraryCall call;
  // One output is the result itself; several form a list.
  std::vector<Output> outputs;
};

#endif

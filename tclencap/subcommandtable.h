// Sub-command tables: each sub-command is one row (its name, the word counts
// it takes with the message for each wrong count, its handler), and one
// routine finds a call's row and checks its word count. Every command
// family of the project dispatches this way; the simulator's commands, which
// Tcl itself finds by name, use the rows' word-count rule alone.
//
// Counts take in every word of the call, the command's name (and the
// sub-command word) included, as Tcl's objc does. A failed lookup or count
// is thrown as a WrongWordCount or an UnknownSubcommand; each package turns
// them into its own error result where it turns every other failure.
//
// A table is made once and never changes; any thread may look words up.
#ifndef TCLENCAP_SUBCOMMANDTABLE_H
#define TCLENCAP_SUBCOMMANDTABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>
#include "tclencap/tclobject.h"

// How many words a call must have; each bound has its own message. A most
// of SIZE_MAX takes any number of words.
struct WordCount
{
  std::size_t least;
  const char* tooFew;
  std::size_t most;
  const char* tooMany;
};

// A rule with one message for any count outside least..most.
constexpr WordCount wordsBetween(std::size_t least, std::size_t most, const char* message)
{
  return {least, message, most, message};
}

// A call with a word count outside its row's rule, or with no sub-command
// word; what() is the rule's message for that count.
class WrongWordCount : public std::exception
{
public:
  explicit WrongWordCount(const char* message) : m_Message(message) {}
  const char* what() const noexcept override { return m_Message; }

private:
  const char* m_Message;
};

// A sub-command word that no row names: the table's message for it, the
// word, and every name of the table in the table's order.
class UnknownSubcommand : public std::exception
{
public:
  UnknownSubcommand(std::string message, std::string word, std::vector<std::string> known)
    : m_Message(std::move(message)), m_Word(std::move(word)), m_Known(std::move(known))
  {
  }
  const char* what() const noexcept override { return m_Message.c_str(); }
  const std::string& word() const { return m_Word; }
  const std::vector<std::string>& known() const { return m_Known; }

private:
  std::string m_Message;
  std::string m_Word;
  std::vector<std::string> m_Known;
};

// Throws WrongWordCount with the rule's message when a call of `words`
// words is outside it.
inline void checkWordCount(const WordCount& rule, std::size_t words)
{
  if (words < rule.least) {
    throw WrongWordCount(rule.tooFew);
  }
  if (words > rule.most) {
    throw WrongWordCount(rule.tooMany);
  }
}

template <class Handler>
struct SubcommandRow
{
  const char* name;
  WordCount words;
  Handler handler;
};

template <class Handler>
class SubcommandTable
{
public:
  typedef SubcommandRow<Handler> Row;
  // The message for a word no row names, made from the word.
  typedef std::string (*UnknownMessage)(const std::string& word);

  // missing: the message for a call with no sub-command word.
  SubcommandTable(std::vector<Row> rows, const char* missing, UnknownMessage unknown)
    : m_Rows(std::move(rows)), m_Missing(missing), m_Unknown(unknown)
  {
    for (const Row& row : m_Rows) {
      m_ByName.push_back(&row);
    }
    std::sort(m_ByName.begin(), m_ByName.end(), [](const Row* a, const Row* b) { return precedes(a->name, b->name); });
  }
  SubcommandTable(const SubcommandTable&) = delete;
  SubcommandTable& operator=(const SubcommandTable&) = delete;

  // The row that word 1 of the call names, with the call's word count
  // checked against it. Throws WrongWordCount with the missing message for
  // a call of fewer than two words, UnknownSubcommand for a word no row
  // names, and WrongWordCount with the row's message for a wrong count.
  const Row& select(const CTCLObjectVector& objv) const
  {
    if (objv.size() < 2) {
      throw WrongWordCount(m_Missing);
    }
    const char* word = Tcl_GetString(objv[1].getObject());
    const Row* row = find(word);
    if (!row) {
      throw UnknownSubcommand(m_Unknown(word), word, names());
    }
    checkWordCount(row->words, objv.size());
    return *row;
  }

  // Every row's name, in the table's order.
  std::vector<std::string> names() const
  {
    std::vector<std::string> result;
    for (const Row& row : m_Rows) {
      result.push_back(row.name);
    }
    return result;
  }

private:
  // Byte order, as Tcl compares words.
  static bool precedes(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

  // The row named exactly `word`; nullptr when there is none.
  const Row* find(const char* word) const
  {
    auto found = std::lower_bound(m_ByName.begin(), m_ByName.end(), word,
                                  [](const Row* row, const char* name) { return precedes(row->name, name); });
    return found != m_ByName.end() && std::strcmp((*found)->name, word) == 0 ? *found : nullptr;
  }

  std::vector<Row> m_Rows;
  // The rows in byte order of their names, for the lookup.
  std::vector<const Row*> m_ByName;
  const char* m_Missing;
  UnknownMessage m_Unknown;
};

#endif

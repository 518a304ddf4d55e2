// Sub-command tables: finding a call's row by its word, the word-count rule
// with its messages, and the failures a wrong call throws.
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "tclencap/subcommandtable.h"
#include "tests/unit/tclfixture.h"

namespace {

// Rows given out of byte order, one name a prefix of another, one rule open-ended.
const SubcommandTable<int>& table()
{
  // Built once, on the first call, and shared by the tests that follow. Each rule gives the least
  // count, the message below it, the greatest count and the message above it. Counts take in the
  // command's own name: "open" with 3 to 4 allows one or two words after it. No count can exceed
  // SIZE_MAX, so the open-ended rule has a null second message.
  static const SubcommandTable<int> rows(
    {
      {"write", {4, "write: few", SIZE_MAX, nullptr}, 1},
      {"open", {3, "open: few", 4, "open: many"}, 2},
      {"close", wordsBetween(3, 3, "close: count"), 3},
      {"openAll", wordsBetween(2, 2, "openAll: count"), 4},
    },
    "missing", [](const std::string& word) { return "no " + word; });
  return rows;
}

// What a call selects: "row N" for a row's handler, or the failure thrown.
std::string outcome(const std::vector<std::string>& texts)
{
  // The values come from Tcl with a reference count of zero, so the vector's elements are what
  // keep them alive during select().
  CTCLObjectVector objv;
  for (const std::string& text : texts) {
    objv.emplace_back(Tcl_NewStringObj(text.c_str(), -1));
  }
  try {
    return "row " + std::to_string(table().select(objv).handler);
  }
  catch (const WrongWordCount& failure) {
    return std::string("count: ") + failure.what();
  }
  catch (const UnknownSubcommand& failure) {
    // A space goes before each name, so the list can follow the closing bracket directly and an
    // empty list would add nothing.
    std::string known;
    for (const std::string& name : failure.known()) {
      known += " " + name;
    }
    return "unknown: " + std::string(failure.what()) + " [" + failure.word() + "]" + known;
  }
}

}

TEST(SubcommandTable, SelectFindsTheRowAndChecksItsCount)
{
  // With "cmd" and "write" in front this makes 102 words, well beyond the greatest count of the
  // bounded rows.
  const std::vector<std::string> many(100, "w");
  std::vector<std::string> longWrite = {"cmd", "write"};
  longWrite.insert(longWrite.end(), many.begin(), many.end());
  // A lone command name has no word to look up, so it fails as a wrong count, not as an unknown
  // word. "ope" begins two names and "Open" differs from one by case alone; both must be refused,
  // as matching is exact. The empty word leaves two spaces in "no  []", one from the message and
  // one from outcome().
  const struct
  {
    std::vector<std::string> words;
    std::string expected;
  } cases[] = {
    {{"cmd"}, "count: missing"},
    {{"cmd", "open", "f"}, "row 2"},
    {{"cmd", "open", "f", "a"}, "row 2"},
    {{"cmd", "open"}, "count: open: few"},
    {{"cmd", "open", "f", "a", "b"}, "count: open: many"},
    {{"cmd", "openAll"}, "row 4"},
    {{"cmd", "close", "h"}, "row 3"},
    {{"cmd", "close"}, "count: close: count"},
    {{"cmd", "close", "h", "x"}, "count: close: count"},
    {{"cmd", "write", "h"}, "count: write: few"},
    {longWrite, "row 1"},
    {{"cmd", "ope", "f"}, "unknown: no ope [ope] write open close openAll"},
    {{"cmd", "Open", "f"}, "unknown: no Open [Open] write open close openAll"},
    {{"cmd", "", "f"}, "unknown: no  [] write open close openAll"},
    {{"cmd", "zzz"}, "unknown: no zzz [zzz] write open close openAll"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(outcome(entry.words), entry.expected) << entry.words.size() << " words";
  }
}

TEST(SubcommandTable, NamesKeepTheTablesOrder)
{
  // The order is the one the rows were given in, not a sorted one; the unknown-word failure lists
  // its names in the same order.
  EXPECT_EQ(table().names(), (std::vector<std::string>{"write", "open", "close", "openAll"}));
}

TEST(SubcommandTable, FailuresBecomeUsageAndSubcommandErrors)
{
  // Flattens an error to "message: code words /detail words". currentCommandError() is handed no
  // exception, so it has to be called inside the handler, while the caught one is still current.
  auto codeOf = [](const std::function<void()>& action) {
    try {
      action();
    }
    catch (...) {
      const CCommandError error = currentCommandError("fallback");
      std::string code = error.message() + ":";
      for (const std::string& word : error.errorCode()) {
        code += " " + word;
      }
      for (const std::string& word : error.detail()) {
        code += " /" + word;
      }
      return code;
    }
    return std::string("(nothing thrown)");
  };
  // Four words exceed the limit of three, which gives the plain usage code and no detail. An
  // unknown word instead becomes the last part of its code, with the known names as detail.
  EXPECT_EQ(codeOf([] { checkWordCount(wordsBetween(2, 3, "usage"), 4); }), "usage: VELK USAGE");
  EXPECT_EQ(codeOf([] { throw UnknownSubcommand("no x", "x", {"a", "b"}); }), "no x: VELK SUBCOMMAND x /a /b");
}

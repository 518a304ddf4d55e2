// The Tcl package velksim: the simulator's control interface for test
// scripts, as commands in the namespace ::velksim. Boards are named by their
// library handles; every failure is a Tcl error with a plain message.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>
#include "tclencap/bytetext.h"
#include "tclencap/subcommandtable.h"
#include "tclencap/tclcompat.h"
#include "velksim/model/velksimcontrol.h"

namespace {

// The words after the command name.
class Words
{
public:
  // Drops the command name: three words from Tcl become size() 2, with words[0] being objv[1]. The
  // array is only borrowed from Tcl, so a Words must not outlive the handler call it was made for.
  Words(int objc, Tcl_Obj* const objv[]) : m_count(objc - 1), m_words(objv + 1) {}
  int size() const { return m_count; }
  Tcl_Obj* operator[](int i) const { return m_words[i]; }
  // Answers a copy, which stays good when the object is later converted or freed. The index is not
  // checked here; callers rely on the word counts in kCommands or look at size() first.
  std::string text(int i) const { return Tcl_GetString(m_words[i]); }

private:
  int m_count;
  Tcl_Obj* const* m_words;
};

// One command: its name in ::velksim, the words it takes with its usage,
// and its handler.
typedef SubcommandRow<void (*)(Tcl_Interp*, const Words&)> Command;

// Takes least to most words after the command's name; any other count is
// Tcl's wrong-args error showing the usage.
constexpr WordCount arguments(std::size_t least, std::size_t most, const char* usage)
{
  // The bounds are raised by one because dispatch checks Tcl's objc, which counts the command
  // name: arguments(2, 3, ...) allows an objc of 3 or 4. SIZE_MAX stands for no upper bound and is
  // kept as it is, since adding one would wrap it to 0.
  return wordsBetween(least + 1, most == SIZE_MAX ? SIZE_MAX : most + 1, usage);
}

// A conversion that failed with Tcl's own message, already in the result.
[[noreturn]] void failWithResult(Tcl_Interp* interp)
{
  // Must follow the failed conversion directly, before another call replaces the interpreter's
  // result. The text is copied into the exception, and dispatch puts it back as the command's
  // result.
  throw std::invalid_argument(Tcl_GetStringResult(interp));
}

int32_t intArg(Tcl_Interp* interp, Tcl_Obj* word)
{
  int value;
  if (Tcl_GetIntFromObj(interp, word, &value) != TCL_OK) {
    failWithResult(interp);
  }
  return value;
}

// Reads a signed 64-bit integer. Callers that need a narrower range, such as wordArg, check it
// themselves on the full value, before anything is cut off.
Tcl_WideInt wideArg(Tcl_Interp* interp, Tcl_Obj* word)
{
  Tcl_WideInt value;
  if (Tcl_GetWideIntFromObj(interp, word, &value) != TCL_OK) {
    failWithResult(interp);
  }
  return value;
}

// A 32-bit word, given signed or unsigned.
uint32_t wordArg(Tcl_Interp* interp, Tcl_Obj* word)
{
  const Tcl_WideInt value = wideArg(interp, word);
  // The two accepted ranges meet in one unsigned word: -1 and 4294967295 both give 0xFFFFFFFF,
  // while 4294967296 and -2147483649 are refused.
  if (value < INT32_MIN || value > Tcl_WideInt(UINT32_MAX)) {
    throw std::invalid_argument("expected a 32-bit value but got \"" + std::string(Tcl_GetString(word)) + "\"");
  }
  return static_cast<uint32_t>(value);
}

// Refuses zero and negative counts, so kUntilCleared (-1) cannot be given as a count in a script;
// faultCmd uses it when the count is left out.
int positiveArg(Tcl_Interp* interp, Tcl_Obj* word)
{
  const int32_t value = intArg(interp, word);
  if (value <= 0) {
    throw std::invalid_argument("expected a positive count but got \"" + std::string(Tcl_GetString(word)) + "\"");
  }
  return value;
}

std::vector<unsigned char> bytesArg(Tcl_Obj* word)
{
  Tcl_Size length = 0;
  // The bytes belong to the Tcl object and last only as long as its byte form does, so they are
  // copied into a vector of their own.
  const unsigned char* bytes = Tcl_GetByteArrayFromObj(word, &length);
  return std::vector<unsigned char>(bytes, bytes + length);
}

// A board's text field as bytes: one byte per character, each character
// U+0000-U+00FF, as the product reads them back.
std::string boardTextArg(Tcl_Obj* word)
{
  Tcl_Size length = 0;
  const unsigned char* bytes = Tcl_GetByteArrayFromObj(word, &length);
  // A null pointer means that Tcl has no byte form for the word. It is tested before the string is
  // built, and the message quotes the word as it was given.
  if (!bytes) {
    throw std::invalid_argument("expected characters U+0000 to U+00FF but got \"" +
                                std::string(Tcl_GetString(word)) + "\"");
  }
  // Built from pointer and length, so a zero byte inside the field is kept instead of ending the
  // text.
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// Answers a new object with no reference taken.
Tcl_Obj* textObj(const std::string& text)
{
  // The size is passed along, so Tcl takes exactly that many bytes and does not look for a
  // terminating zero.
  return Tcl_NewStringObj(text.data(), static_cast<Tcl_Size>(text.size()));
}

// Answers a new object with no reference taken.
Tcl_Obj* listOf(const std::vector<std::string>& texts)
{
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const std::string& text : texts) {
    // The list takes its own reference to each element, so the new object needs no release here.
    // No interpreter is passed, because appending to a fresh, unshared list has no conversion that
    // could fail.
    Tcl_ListObjAppendElement(nullptr, list, textObj(text));
  }
  return list;
}

// Answers a new object with no reference taken.
Tcl_Obj* infoObj(const velksim::InfoValue& value)
{
  if (std::holds_alternative<std::string>(value)) {
    const std::string& text = std::get<std::string>(value);
    // The counterpart of boardTextArg: the field holds bytes rather than UTF-8, so it does not go
    // through textObj.
    return tclencap::newByteText(text.data(), text.size());
  }
  // A wide integer, because a value above 2147483647 would come out negative as a 32-bit int.
  return Tcl_NewWideIntObj(std::get<uint32_t>(value));
}

void resetCmd(Tcl_Interp*, const Words&)
{
  velksim::reset();
}

void callsCmd(Tcl_Interp* interp, const Words& words)
{
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  for (const velksim::LoggedCall& call : velksim::calls()) {
    // The glob pattern is matched against the operation name alone, never the arguments; without a
    // pattern every logged call is listed.
    if (words.size() == 0 || Tcl_StringMatch(call.operation.c_str(), words.text(0).c_str())) {
      // Each call becomes one flat list, the operation name first and its arguments after it in
      // call order, so a script can compare it with an expected list directly.
      std::vector<std::string> entry{call.operation};
      entry.insert(entry.end(), call.arguments.begin(), call.arguments.end());
      Tcl_ListObjAppendElement(nullptr, result, listOf(entry));
    }
  }
  Tcl_SetObjResult(interp, result);
}

void clearCallsCmd(Tcl_Interp*, const Words&)
{
  velksim::clearCalls();
}

void faultCmd(Tcl_Interp* interp, const Words& words)
{
  const int32_t code = intArg(interp, words[1]);
  // Both numbers are converted before injectFault runs, so a bad code or count arms nothing.
  const int calls = words.size() == 3 ? positiveArg(interp, words[2]) : velksim::kUntilCleared;
  velksim::injectFault(words.text(0), code, calls);
}

void faultsCmd(Tcl_Interp* interp, const Words&)
{
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  for (const velksim::Fault& fault : velksim::faults()) {
    Tcl_Obj* entry = listOf({fault.operation, std::to_string(fault.code)});
    // An entry has the same words that faultCmd takes: operation and code, then a count only if
    // the fault has one. A fault that holds until cleared therefore lists two elements, a counted
    // one three.
    if (fault.calls != velksim::kUntilCleared) {
      Tcl_ListObjAppendElement(nullptr, entry, Tcl_NewIntObj(fault.calls));
    }
    Tcl_ListObjAppendElement(nullptr, result, entry);
  }
  Tcl_SetObjResult(interp, result);
}

void clearFaultsCmd(Tcl_Interp*, const Words& words)
{
  if (words.size() == 1) {
    velksim::clearFault(words.text(0));
  } else {
    velksim::clearFaults();
  }
}

void profileCmd(Tcl_Interp* interp, const Words& words)
{
  // Selecting a profile leaves the result empty; only the form without a name answers one.
  if (words.size() == 1) {
    velksim::selectProfile(words.text(0));
  } else {
    Tcl_SetObjResult(interp, textObj(velksim::currentProfile()));
  }
}

void profilesCmd(Tcl_Interp* interp, const Words&)
{
  Tcl_SetObjResult(interp, listOf(velksim::profileNames()));
}

void boardsCmd(Tcl_Interp* interp, const Words&)
{
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  for (int32_t handle : velksim::openBoards()) {
    Tcl_ListObjAppendElement(nullptr, result, Tcl_NewIntObj(handle));
  }
  Tcl_SetObjResult(interp, result);
}

// One word answers all fields as a dictionary, two answer one field, and three set it.
void infoCmd(Tcl_Interp* interp, const Words& words)
{
  const int32_t handle = intArg(interp, words[0]);
  if (words.size() == 1) {
    Tcl_Obj* result = Tcl_NewDictObj();
    for (const std::string& field : velksim::infoFieldNames()) {
      Tcl_DictObjPut(nullptr, result, textObj(field), infoObj(velksim::boardInfo(handle, field)));
    }
    Tcl_SetObjResult(interp, result);
    return;
  }
  const std::string field = words.text(1);
  // Read even when the field is about to be set, because the type held now decides how the new
  // word is parsed: a text field takes 12 as two characters, a number field as the integer.
  const velksim::InfoValue current = velksim::boardInfo(handle, field);
  if (words.size() == 2) {
    Tcl_SetObjResult(interp, infoObj(current));
  } else if (std::holds_alternative<std::string>(current)) {
    velksim::setBoardInfo(handle, field, boardTextArg(words[2]));
  } else {
    velksim::setBoardInfo(handle, field, wordArg(interp, words[2]));
  }
}

// The reference points into a vector that is filled on the first call and not changed afterwards,
// so callers may keep it.
const velksim::SettingKey& settingKeyOf(const std::string& name)
{
  // Never destroyed, so that threads still running while the process exits
  // can look it up after static destructors have run.
  static const std::vector<velksim::SettingKey>& keys =
    *new std::vector<velksim::SettingKey>(velksim::settingKeys());
  for (const velksim::SettingKey& key : keys) {
    if (key.name == name) {
      return key;
    }
  }
  // The list of keys is only put together once the search has failed, so that a mistyped name
  // shows the author the valid ones.
  std::string known;
  for (const velksim::SettingKey& key : keys) {
    known += " " + key.name;
  }
  throw std::invalid_argument("unknown setting key \"" + name + "\"; the keys are:" + known);
}

void settingCmd(Tcl_Interp* interp, const Words& words)
{
  const int32_t handle = intArg(interp, words[0]);
  const velksim::SettingKey& key = settingKeyOf(words.text(1));
  // 1 when the key belongs to a channel or group, else 0. It shifts the place of the value and the
  // allowed word counts below.
  const int indexWords = key.index == velksim::IndexKind::None ? 0 : 1;
  // The command table can only allow two to four words for all keys together; the exact count
  // depends on the key. With an index it is three or four, without one two or three. So in "handle
  // key 5" the 5 is an index for a channel setting, but a new value for a setting without index.
  if (words.size() < 2 + indexWords || words.size() > 3 + indexWords) {
    throw std::invalid_argument("the setting " + key.name + " takes " +
                                (indexWords ? "an index and an optional value" : "only an optional value"));
  }
  const uint32_t index = indexWords ? wordArg(interp, words[2]) : 0;
  if (words.size() == 3 + indexWords) {
    // The value is passed on at its full 64 bits, not through wordArg, so its sign reaches the
    // model, which knows the C type of the setting.
    velksim::setBoardSetting(handle, key.name, index, wideArg(interp, words[2 + indexWords]));
  } else {
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(velksim::boardSetting(handle, key.name, index)));
  }
}

void registerCmd(Tcl_Interp* interp, const Words& words)
{
  const int32_t handle = intArg(interp, words[0]);
  // Address and value may be written signed or unsigned, but the register is always answered as an
  // unsigned number: a value set as -1 is 4294967295 in 32 bits.
  const uint32_t address = wordArg(interp, words[1]);
  if (words.size() == 3) {
    velksim::setBoardRegister(handle, address, wordArg(interp, words[2]));
  } else {
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(velksim::boardRegister(handle, address)));
  }
}

void interruptCmd(Tcl_Interp* interp, const Words& words)
{
  const int32_t handle = intArg(interp, words[0]);
  // Without a count a single interrupt is raised.
  velksim::raiseInterrupt(handle, words.size() == 2 ? positiveArg(interp, words[1]) : 1);
}

void pendingCmd(Tcl_Interp* interp, const Words& words)
{
  // The three counts are kept apart because each kind of wait takes its interrupts separately. The
  // dictionary keys follow the field names of PendingCounts, and scripts look them up by these
  // names.
  const velksim::PendingCounts pending = velksim::pendingInterrupts(intArg(interp, words[0]));
  Tcl_Obj* result = Tcl_NewDictObj();
  Tcl_DictObjPut(nullptr, result, textObj("irqWait"), Tcl_NewWideIntObj(pending.irqWait));
  Tcl_DictObjPut(nullptr, result, textObj("vmeIrqWait"), Tcl_NewWideIntObj(pending.vmeIrqWait));
  Tcl_DictObjPut(nullptr, result, textObj("vmeIack"), Tcl_NewWideIntObj(pending.vmeIack));
  Tcl_SetObjResult(interp, result);
}

void injectCmd(Tcl_Interp* interp, const Words& words)
{
  const int32_t handle = intArg(interp, words[0]);
  velksim::injectData(handle, bytesArg(words[1]));
}

// velksim::flash handle group page ?bytes?
// Answers one page of a group's calibration flash as a byte array, or
// replaces it with exactly one page of bytes.
void flashCmd(Tcl_Interp* interp, const Words& words)
{
  const int32_t handle = intArg(interp, words[0]);
  const uint32_t group = wordArg(interp, words[1]);
  const uint32_t page = wordArg(interp, words[2]);
  if (words.size() == 4) {
    // The number of bytes is not looked at here; the vector goes to the model with whatever length
    // the script gave.
    velksim::setFlashPage(handle, group, page, bytesArg(words[3]));
    return;
  }
  const std::vector<unsigned char> bytes = velksim::flashPage(handle, group, page);
  Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(bytes.data(), static_cast<Tcl_Size>(bytes.size())));
}

// velksim::flashHold handle group ?reads?
// Answers or sets the hold on the group's flash busy bit (status bit 2).
void flashHoldCmd(Tcl_Interp* interp, const Words& words)
{
  const int32_t handle = intArg(interp, words[0]);
  const uint32_t group = wordArg(interp, words[1]);
  if (words.size() == 3) {
    // Not read with positiveArg, since 0 (release) and -1 (hold until released) are meaningful
    // here besides the positive counts.
    velksim::setFlashHold(handle, group, wideArg(interp, words[2]));
  } else {
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(velksim::flashHold(handle, group)));
  }
}

// velksim::flashFault handle group ?code?
// Answers or sets the code every register call on the group's flash
// window fails with (0: none).
void flashFaultCmd(Tcl_Interp* interp, const Words& words)
{
  const int32_t handle = intArg(interp, words[0]);
  const uint32_t group = wordArg(interp, words[1]);
  if (words.size() == 3) {
    // Read as a signed int, not with wordArg, because the code is an int32_t and is answered the
    // same way below.
    velksim::setFlashFault(handle, group, intArg(interp, words[2]));
  } else {
    Tcl_SetObjResult(interp, Tcl_NewIntObj(velksim::flashFault(handle, group)));
  }
}

// One option of velksim::signal: how it reads and sets its field.
struct SignalOption {
  const char* name;
  // Answers a new object without a reference; the caller hands it to a list or to the result,
  // which takes one.
  Tcl_Obj* (*get)(const velksim::Signal&);
  // Changes only the Signal it is given and throws on a bad word, so the caller decides whether
  // the result ever reaches a board.
  void (*set)(Tcl_Interp*, Tcl_Obj*, velksim::Signal&);
};

// In the order of velksim::PulseShape; null-terminated for Tcl_GetIndexFromObjStruct.
const char* const kShapeNames[] = {"none", "exponential", "gaussian", nullptr};

// Checks only that the word is a number; no limits of the field are applied at this point.
double doubleArg(Tcl_Interp* interp, Tcl_Obj* word)
{
  double value;
  if (Tcl_GetDoubleFromObj(interp, word, &value) != TCL_OK) {
    failWithResult(interp);
  }
  return value;
}

// The field is a template argument rather than a captured value. The lambdas thus capture nothing
// and convert to the plain function pointers that SignalOption holds.
template <double velksim::Signal::*Field> SignalOption numberOption(const char* name)
{
  return {name, [](const velksim::Signal& signal) { return Tcl_NewDoubleObj(signal.*Field); },
          [](Tcl_Interp* interp, Tcl_Obj* word, velksim::Signal& signal) { signal.*Field = doubleArg(interp, word); }};
}

// The order of the rows is the order in which signalCmd lists the options and the error for an
// unknown option names them.
const SignalOption kSignalOptions[] = {
  {"-shape", [](const velksim::Signal& signal) { return textObj(kShapeNames[int(signal.shape)]); },
   [](Tcl_Interp* interp, Tcl_Obj* word, velksim::Signal& signal) {
     int index;
     // The position found is used directly as the enum value, so "gaussian" gives 2, which is
     // PulseShape::Gaussian; a new shape must go to the same place in both lists. TCL_EXACT
     // refuses abbreviations such as "gauss".
     if (Tcl_GetIndexFromObjStruct(interp, word, kShapeNames, sizeof(char*), "shape", TCL_EXACT, &index) != TCL_OK) {
       failWithResult(interp);
     }
     signal.shape = static_cast<velksim::PulseShape>(index);
   }},
  numberOption<&velksim::Signal::amplitude>("-amplitude"),
  numberOption<&velksim::Signal::delay>("-delay"),
  numberOption<&velksim::Signal::rise>("-rise"),
  numberOption<&velksim::Signal::decay>("-decay"),
  numberOption<&velksim::Signal::width>("-width"),
  numberOption<&velksim::Signal::noise>("-noise"),
  numberOption<&velksim::Signal::rate>("-rate"),
  {"-seed", [](const velksim::Signal& signal) { return Tcl_NewWideIntObj(Tcl_WideInt(signal.seed)); },
   [](Tcl_Interp* interp, Tcl_Obj* word, velksim::Signal& signal) {
     const Tcl_WideInt seed = wideArg(interp, word);
     // The seed is unsigned, but Tcl's wide integers are signed. Refusing negative numbers makes
     // every seed set here read back as the same number.
     if (seed < 0) {
       throw std::invalid_argument("expected a seed of 0 or more but got \"" + std::string(Tcl_GetString(word)) + "\"");
     }
     signal.seed = static_cast<uint64_t>(seed);
   }},
  {"-triggerChannel", [](const velksim::Signal& signal) { return Tcl_NewIntObj(signal.triggerChannel ? 1 : 0); },
   [](Tcl_Interp* interp, Tcl_Obj* word, velksim::Signal& signal) {
     int flag;
     // Takes all of Tcl's boolean spellings, such as yes, true or on; the getter answers 1 or 0
     // whichever was used.
     if (Tcl_GetBooleanFromObj(interp, word, &flag) != TCL_OK) {
       failWithResult(interp);
     }
     signal.triggerChannel = flag != 0;
   }},
  numberOption<&velksim::Signal::amplitudeSpread>("-amplitudeSpread"),
  numberOption<&velksim::Signal::baselineSpread>("-baselineSpread"),
  numberOption<&velksim::Signal::noiseSpread>("-noiseSpread"),
  numberOption<&velksim::Signal::jitter>("-jitter"),
};

// Names must match in full, including the leading dash. The list for the error message grows
// during the search and is complete only when no option matched.
const SignalOption& signalOptionOf(const std::string& name)
{
  std::string known;
  for (const SignalOption& option : kSignalOptions) {
    if (name == option.name) {
      return option;
    }
    known += std::string(known.empty() ? "" : " ") + option.name;
  }
  throw std::invalid_argument("unknown signal option \"" + name + "\"; the options are: " + known);
}

// velksim::signal handle ?option? ?value option value ...?
// Without options, every option and its value; with one option, its value;
// with option-value pairs, sets them all at once (none when one is wrong).
void signalCmd(Tcl_Interp* interp, const Words& words)
{
  const int32_t handle = intArg(interp, words[0]);
  // A copy of the board's signal. Setting an option changes this copy, and the board sees nothing
  // until setBoardSignal below.
  velksim::Signal signal = velksim::boardSignal(handle);
  if (words.size() == 1) {
    Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
    for (const SignalOption& option : kSignalOptions) {
      Tcl_ListObjAppendElement(nullptr, result, textObj(option.name));
      Tcl_ListObjAppendElement(nullptr, result, option.get(signal));
    }
    Tcl_SetObjResult(interp, result);
  } else if (words.size() == 2) {
    // An unknown option throws from signalOptionOf before any result is set.
    Tcl_SetObjResult(interp, signalOptionOf(words.text(1)).get(signal));
  } else if (words.size() % 2 == 0) {
    // The handle plus complete pairs is an odd number of words. An even number, as the four of "1
    // -rise 3 -decay", leaves the last option without its value.
    throw std::invalid_argument("the option " + words.text(words.size() - 1) + " has no value");
  } else {
    // Pairs start after the handle and are applied from left to right, so when an option is
    // repeated its last value counts.
    for (int i = 1; i < words.size(); i += 2) {
      signalOptionOf(words.text(i)).set(interp, words[i + 1], signal);
    }
    // Reached only when every pair was accepted: an unknown option or a bad value throws out of
    // the loop and leaves the board with its old signal.
    velksim::setBoardSignal(handle, signal);
  }
}

// velksim::channel handle channel
// What the channel records at the board's settings of now, as a dictionary:
// amplitude, baseline and noise in counts.
void channelCmd(Tcl_Interp* interp, const Words& words)
{
  const velksim::ChannelLevels levels = velksim::channelLevels(intArg(interp, words[0]), wordArg(interp, words[1]));
  const std::pair<const char*, double> entries[] = {
    {"amplitude", levels.amplitude}, {"baseline", levels.baseline}, {"noise", levels.noise}};
  // The names become dictionary keys in the order of the entries above.
  Tcl_Obj* result = Tcl_NewDictObj();
  for (const auto& entry : entries) {
    Tcl_DictObjPut(nullptr, result, textObj(entry.first), Tcl_NewDoubleObj(entry.second));
  }
  Tcl_SetObjResult(interp, result);
}

// velksim::triggerOut handle
// Pulses the board sent to its trigger output since its run started.
void triggerOutCmd(Tcl_Interp* interp, const Words& words)
{
  // The count is unsigned 64-bit and Tcl's wide integer signed, hence the explicit cast.
  Tcl_SetObjResult(interp, Tcl_NewWideIntObj(Tcl_WideInt(velksim::triggerOutCount(intArg(interp, words[0])))));
}

// velksim::advance milliseconds
// Moves the boards' clock forward; due free-running events are produced.
void advanceCmd(Tcl_Interp* interp, const Words& words)
{
  // Whole milliseconds only: a word such as 1.5 already fails in wideArg and the clock does not
  // move.
  velksim::advanceClock(std::chrono::milliseconds(wideArg(interp, words[0])));
}

// velksim::eventsReady handle
void eventsReadyCmd(Tcl_Interp* interp, const Words& words)
{
  Tcl_SetObjResult(interp, Tcl_NewWideIntObj(velksim::eventsReady(intArg(interp, words[0]))));
}

// velksim::memory
// The read buffers and decoded events out now and handed out since reset.
void memoryCmd(Tcl_Interp* interp, const Words&)
{
  // All four numbers come from a single call. A test that wants to find a leak looks for buffers
  // and events to return to 0, while the handed-out counts show that there was something to give
  // back.
  const velksim::ReadoutCounts counts = velksim::readoutCounts();
  const std::pair<const char*, uint64_t> entries[] = {{"buffers", counts.buffers},
                                                      {"events", counts.events},
                                                      {"buffersHandedOut", counts.buffersHandedOut},
                                                      {"eventsHandedOut", counts.eventsHandedOut}};
  Tcl_Obj* result = Tcl_NewDictObj();
  for (const auto& entry : entries) {
    Tcl_DictObjPut(nullptr, result, textObj(entry.first), Tcl_NewWideIntObj(Tcl_WideInt(entry.second)));
  }
  Tcl_SetObjResult(interp, result);
}

// The handlers index their words without testing the count, so the bounds in a row must cover
// every word its handler reads unconditionally. The address of each row is the client data of its
// Tcl command, so the table has to stay in place as long as the commands exist.
const Command kCommands[] = {
  {"reset", arguments(0, 0, ""), resetCmd},
  {"calls", arguments(0, 1, "?pattern?"), callsCmd},
  {"clearCalls", arguments(0, 0, ""), clearCallsCmd},
  {"fault", arguments(2, 3, "operation code ?calls?"), faultCmd},
  {"faults", arguments(0, 0, ""), faultsCmd},
  {"clearFaults", arguments(0, 1, "?operation?"), clearFaultsCmd},
  {"profile", arguments(0, 1, "?name?"), profileCmd},
  {"profiles", arguments(0, 0, ""), profilesCmd},
  {"boards", arguments(0, 0, ""), boardsCmd},
  {"info", arguments(1, 3, "handle ?field? ?value?"), infoCmd},
  {"setting", arguments(2, 4, "handle key ?index? ?value?"), settingCmd},
  {"register", arguments(2, 3, "handle address ?value?"), registerCmd},
  {"interrupt", arguments(1, 2, "handle ?count?"), interruptCmd},
  {"pending", arguments(1, 1, "handle"), pendingCmd},
  {"inject", arguments(2, 2, "handle bytes"), injectCmd},
  {"flash", arguments(3, 4, "handle group page ?bytes?"), flashCmd},
  {"flashHold", arguments(2, 3, "handle group ?reads?"), flashHoldCmd},
  {"flashFault", arguments(2, 3, "handle group ?code?"), flashFaultCmd},
  {"signal", arguments(1, SIZE_MAX, "handle ?option? ?value option value ...?"), signalCmd},
  {"channel", arguments(2, 2, "handle channel"), channelCmd},
  {"triggerOut", arguments(1, 1, "handle"), triggerOutCmd},
  {"advance", arguments(1, 1, "milliseconds"), advanceCmd},
  {"eventsReady", arguments(1, 1, "handle"), eventsReadyCmd},
  {"memory", arguments(0, 0, ""), memoryCmd},
};

// The handler of all commands in the table; the client data tells which row was called. Exceptions
// end here, since they must not pass through Tcl's C code: each becomes a message in the result
// and TCL_ERROR.
int dispatch(ClientData clientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
  const Command& command = *static_cast<const Command*>(clientData);
  try {
    // Comes before the handler, which counts on the number of words; objc includes the command
    // name, as the bounds made by arguments() do.
    checkWordCount(command.words, static_cast<std::size_t>(objc));
    // A handler that sets no result then answers an empty string instead of text left over from an
    // earlier command.
    Tcl_ResetResult(interp);
    command.handler(interp, Words(objc, objv));
    return TCL_OK;
  } catch (const WrongWordCount& failure) {
    // The exception's text is the usage. An empty usage is passed as null, so the message shows
    // the command name alone, without a trailing blank.
    Tcl_WrongNumArgs(interp, 1, objv, *failure.what() ? failure.what() : nullptr);
  } catch (const std::exception& failure) {
    Tcl_SetObjResult(interp, textObj(failure.what()));
  }
  return TCL_ERROR;
}

}

// Tcl's load command finds this function by its name, which is why it needs C linkage and must be
// exported.
extern "C" DLLEXPORT int Velksim_Init(Tcl_Interp* interp)
{
  // Has to come first, because the other Tcl calls go through the stubs table it fills in. The
  // dash in "8.5-" accepts 8.5 and everything later, across major versions too.
  if (!Tcl_InitStubs(interp, "8.5-", 0)) {
    return TCL_ERROR;
  }
  // Creating a namespace that exists is an error in Tcl, so one that a script has already made is
  // used as it is.
  if (!Tcl_FindNamespace(interp, "::velksim", nullptr, 0)) {
    Tcl_CreateNamespace(interp, "::velksim", nullptr, nullptr);
  }
  for (const Command& command : kCommands) {
    const std::string name = std::string("::velksim::") + command.name;
    // The const is cast away only because client data is a plain void pointer; dispatch puts it
    // back. There is no delete procedure, as the rows are static and nothing has to be freed.
    Tcl_CreateObjCommand(interp, name.c_str(), dispatch, const_cast<Command*>(&command), nullptr);
  }
  // Done last, so the package counts as provided only after its commands are in place.
  return Tcl_PkgProvide(interp, "velksim", "1.0");
}

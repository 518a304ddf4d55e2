// The word tables that map sub-command words to the library's numeric codes
// and back, the same for every interpreter.
#ifndef DIGITIZER_WORDTABLES_H
#define DIGITIZER_WORDTABLES_H

#include <cstdint>
#include <map>
#include <string>

// Word to code, looked up exactly and case-sensitively; ordered byte-wise.
typedef std::map<std::string, int32_t> WordTable;
// Code the board reports to the word that names it.
typedef std::map<int32_t, std::string> CodeTable;

// Each table is made at its first use and never destroyed: a thread may
// still look a word up while another runs the process's exit.
namespace wordtables {
const WordTable& connectionTypes();
const CodeTable& formFactors();
const CodeTable& families();
const WordTable& triggerModes();
const WordTable& zeroSuppressionModes();
const WordTable& runSynchronizationModes();
const WordTable& monitorOutputs();
const WordTable& magnifications();
const WordTable& readModes();
const WordTable& ioLevels();
}

#endif

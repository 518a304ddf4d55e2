// Types of the word tables that map sub-command words to the library's
// numeric codes and back.
#ifndef DIGITIZER_WORDTABLES_H
#define DIGITIZER_WORDTABLES_H

#include <cstdint>
#include <map>
#include <string>

// Word to code, looked up exactly and case-sensitively; ordered byte-wise.
typedef std::map<std::string, int32_t> WordTable;
// Code the board reports to the word that names it.
typedef std::map<int32_t, std::string> CodeTable;

#endif

// The vocabularies of ::VELK::digitizer: the words scripts write and the
// codes the digitizer library takes or reports for them. The words, their
// odd capitals included ("Optical"), are kept on purpose: scripts use them.
#include "digitizer/wordtables.h"
#include "digitizer/revision.h"

namespace wordtables {

// Holds one table per vocabulary, each behind a function that builds it on the first call and
// returns the same object afterwards. Initialisation of a local static is thread-safe, so
// simultaneous first calls still build a single table. Word tables can be searched both ways
// through lookupEnum and lookupEnumName, while code tables only lead from a number to its word.
// The connection words depend on ACQBRIDGE_EARLIER_REVISION.
const WordTable& connectionTypes()
{
#ifdef ACQBRIDGE_EARLIER_REVISION
  // Three words share code 1, so the way back is not unique: lookupEnumName gives "embedded" for
  // 1, the first of them in byte order.
  static const WordTable* const pTable =
    new WordTable{{"usb", 0}, {"pciOptical", 1}, {"pcieOptical", 1}, {"embedded", 1}};
#else
  static const WordTable* const pTable = new WordTable{
    {"usb", 0},           {"Optical", 1},       {"usbolinkb5100", 2},
    {"usbolinkb5200", 3}, {"usbolinkb5300", 4}, {"usbolink", 5},
  };
#endif
  return *pTable;
}

const CodeTable& formFactors()
{
  static const CodeTable* const pTable =
    new CodeTable{{0, "vme64"}, {1, "vme64x"}, {2, "desktop"}, {3, "nim"}};
  return *pTable;
}

const CodeTable& families()
{
  // The codes have gaps: 10 and 13 have no entry, so lookupEnumName throws for them, and "xx320"
  // is 11 rather than 10.
  static const CodeTable* const pTable = new CodeTable{
    {0, "xx310"}, {1, "xx311"}, {2, "xx312"}, {3, "xx313"},  {4, "xx314"},  {5, "xx315"},  {6, "xx316"},
    {7, "xx317"}, {8, "xx318"}, {9, "xx319"}, {11, "xx320"}, {12, "xx321"}, {14, "xx322"},
  };
  return *pTable;
}

const WordTable& triggerModes()
{
  static const WordTable* const pTable =
    new WordTable{{"disabled", 0}, {"acq", 1}, {"extout", 2}, {"both", 3}};
  return *pTable;
}

const WordTable& zeroSuppressionModes()
{
  static const WordTable* const pTable = new WordTable{{"none", 0}, {"int", 1}, {"zle", 2}, {"amp", 3}};
  return *pTable;
}

const WordTable& runSynchronizationModes()
{
  // "Disabled" has a capital here but not in triggerModes; neither table accepts the other's
  // spelling.
  static const WordTable* const pTable = new WordTable{
    {"Disabled", 0},  {"TriggerInOutDaisyChain", 1}, {"TriggerOutSinDaisyChain", 2},
    {"SinFanout", 3}, {"GpioDaisyChain", 4},
  };
  return *pTable;
}

const WordTable& monitorOutputs()
{
  static const WordTable* const pTable = new WordTable{
    {"majority", 0}, {"test", 1}, {"inspect", 2}, {"occupancy", 3}, {"voltage", 4},
  };
  return *pTable;
}

const WordTable& magnifications()
{
  // The code is the power of two of the factor: "8x" is 3, as 2^3 = 8.
  static const WordTable* const pTable = new WordTable{{"1x", 0}, {"2x", 1}, {"4x", 2}, {"8x", 3}};
  return *pTable;
}

const WordTable& readModes()
{
  static const WordTable* const pTable = new WordTable{
    {"slaveTerminatedBLT", 0}, {"slaveTerminated2eVME", 1}, {"slaveTerminated2eSST", 2},
    {"pollingMBLT", 3},        {"polling2eVME", 4},         {"polling2eSST", 5},
  };
  return *pTable;
}

const WordTable& ioLevels()
{
  static const WordTable* const pTable = new WordTable{{"nim", 0}, {"ttl", 1}};
  return *pTable;
}

}

// The vocabularies of ::VELK::digitizer: the words scripts write and the
// codes the digitizer library takes or reports for them. The words, their
// odd capitals included ("Optical"), are kept on purpose: scripts use them.
#include "digitizer.h"
#include "revision.h"

void CDigitizer::fillWordTables()
{
#ifdef ACQBRIDGE_EARLIER_REVISION
  m_ConnectionTypes = {{"usb", 0}, {"pciOptical", 1}, {"pcieOptical", 1}, {"embedded", 1}};
#else
  m_ConnectionTypes = {
    {"usb", 0}, {"Optical", 1}, {"usbolinkb5100", 2},
    {"usbolinkb5200", 3}, {"usbolinkb5300", 4}, {"usbolink", 5},
  };
#endif
  m_FormFactors = {{0, "vme64"}, {1, "vme64x"}, {2, "desktop"}, {3, "nim"}};
  m_Families = {
    {0, "xx310"}, {1, "xx311"}, {2, "xx312"}, {3, "xx313"}, {4, "xx314"},
    {5, "xx315"}, {6, "xx316"}, {7, "xx317"}, {8, "xx318"}, {9, "xx319"},
    {11, "xx320"}, {12, "xx321"}, {14, "xx322"},
  };
  m_TriggerModes = {{"disabled", 0}, {"acq", 1}, {"extout", 2}, {"both", 3}};
  m_ZeroSuppressionModes = {{"none", 0}, {"int", 1}, {"zle", 2}, {"amp", 3}};
  m_RunSynchronizationModes = {
    {"Disabled", 0}, {"TriggerInOutDaisyChain", 1}, {"TriggerOutSinDaisyChain", 2},
    {"SinFanout", 3}, {"GpioDaisyChain", 4},
  };
  m_MonitorOutputs = {
    {"majority", 0}, {"test", 1}, {"inspect", 2}, {"occupancy", 3}, {"voltage", 4},
  };
  m_Magnifications = {{"1x", 0}, {"2x", 1}, {"4x", 2}, {"8x", 3}};
  m_ReadModes = {
    {"slaveTerminatedBLT", 0}, {"slaveTerminated2eVME", 1}, {"slaveTerminated2eSST", 2},
    {"pollingMBLT", 3}, {"polling2eVME", 4}, {"polling2eSST", 5},
  };
  m_IOLevels = {{"nim", 0}, {"ttl", 1}};
}

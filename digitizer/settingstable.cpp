// The table-driven sub-commands of ::VELK::digitizer, one row each: register
// reads and plain board operations, interrupt configuration, channel/group/
// trigger settings, and acquisition, readout-mode and I/O settings.
// runSetting carries a row out.
#include "digitizer/digitizer.h"

#include "VELKDigitizer.h"

// Builds the list of rows on the first call and returns that same list on each later one. A row is
// pure data: its name, its word count, the conversion of each argument, the library function and
// the form of each value read back. Inputs and outputs are matched by position, so their order
// within a row matters as much as their kinds. Setters and getters of a word setting share one
// table or one word pair in the same order, so a word read back can be set again; the
// magnification is the exception, set as a word but read as an integer.
const std::vector<SettingRow>& CDigitizer::settingRows()
{
  using namespace settingrow;
  // The rows' messages: their wording, misspellings included, is kept on purpose.
  static const char* const kTriggerMode = "Invalid trigger mode string";
  // The text names both words of the pair in setChannelTriggerEdge, so it has to change along with
  // them. That row shows how a setting goes both ways: for a channel word of 2 and the word
  // "falling", the inputs are 2 and 1, as "falling" stands second in the pair.
  // getChannelTriggerEdge lists its words in the same order, so a value of 1 reads back as
  // "falling" and 0 as "rising". Rows keep only the pointer to a message, which is sound here
  // because string literals last for the whole process.
  static const char* const kTriggerEdge =
    "Invalid trigger edge specification, must be 'rising' or 'falling'";
  // Never destroyed, so that threads still running while the process exits
  // can look it up after static destructors have run.
  static const std::vector<SettingRow>& rows = *new std::vector<SettingRow>{
    // Register reads and plain board operations.
    {"readRegister", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_ReadRegister), {asInteger()}},
    {"reset", exactly(3), {}, libraryCall(&VELK_DGTZ_Reset), {}},
    {"clearData", exactly(3), {}, libraryCall(&VELK_DGTZ_ClearData), {}},
    {"trigger", exactly(3), {}, libraryCall(&VELK_DGTZ_Trigger), {}},
    {"startAcquisition", exactly(3), {}, libraryCall(&VELK_DGTZ_StartAcquisition), {}},
    {"stopAcquisition", exactly(3), {}, libraryCall(&VELK_DGTZ_StopAcquisition), {}},

    // Interrupt configuration and the VME interrupt level and acknowledge.
    {"setInterruptConfig", exactly(8),
     {tclBoolean(), integer(), integer(), integer(),
      quotedWordPair("explicit", "ack", "Interrupt release mode must be 'ack' or 'explicit' but was: '")},
     libraryCall(&VELK_DGTZ_SetInterruptConfig), {}},
    {"getInterruptConfig", exactly(3), {}, libraryCall(&VELK_DGTZ_GetInterruptConfig),
     {asExactlyOne(), asInteger(), asInteger(), asInteger(), asWordPair("explicit", "ack")}},
    {"checkVmeIPL", exactly(3), {}, libraryCall(&VELK_DGTZ_CheckVmeIPL), {asInteger()}},
    {"VMEIack", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_VMEIack), {asInteger()}},

    // Channel, group and trigger settings.
    {"setDualEdgeSampling", exactly(4), {tclBoolean()}, libraryCall(&VELK_DGTZ_SetDualEdgeSampling), {}},
    {"getDualEdgeSampling", exactly(3), {}, libraryCall(&VELK_DGTZ_GetDualEdgeSampling), {asExactlyOne()}},
    {"setRecordLength", between(4, 5), {integer(), optionalTclInteger()},
     libraryCall(&VELK_DGTZ_SetRecordLength), {}},
    {"getRecordLength", between(3, 4), {optionalTclInteger()},
     libraryCall(&VELK_DGTZ_GetRecordLength), {asInteger()}},
    {"setChannelEnables", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_SetChannelEnables), {}},
    {"getChannelEnables", exactly(3), {}, libraryCall(&VELK_DGTZ_GetChannelEnables), {asInteger()}},
    {"setGroupEnables", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_SetGroupEnables), {}},
    {"getGroupEnables", exactly(3), {}, libraryCall(&VELK_DGTZ_GetGroupEnables), {asInteger()}},
    {"setSwTriggerMode", exactly(4), {tableWord(&wordtables::triggerModes, kTriggerMode)},
     libraryCall(&VELK_DGTZ_SetSwTriggerMode), {}},
    {"setExtTriggerMode", exactly(4), {tableWord(&wordtables::triggerModes, kTriggerMode)},
     libraryCall(&VELK_DGTZ_SetExtTriggerMode), {}},
    {"getExtTriggerMode", exactly(3), {}, libraryCall(&VELK_DGTZ_GetExtTriggerMode),
     {asTableWord(&wordtables::triggerModes, kTriggerMode, 0x3)}},
    {"getSwTriggerMode", exactly(3), {}, libraryCall(&VELK_DGTZ_GetSwTriggerMode),
     {asTableWord(&wordtables::triggerModes, kTriggerMode, 0x3)}},
    {"setChannelSelfTrigger", exactly(5), {tableWord(&wordtables::triggerModes, kTriggerMode), integer()},
     libraryCall(&VELK_DGTZ_SetChannelSelfTrigger), {}},
    {"getChannelSelfTrigger", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_GetChannelSelfTrigger),
     {asTableWord(&wordtables::triggerModes, kTriggerMode, 0x3)}},
    {"setGroupSelfTrigger", exactly(5), {tableWord(&wordtables::triggerModes, kTriggerMode), integer()},
     libraryCall(&VELK_DGTZ_SetGroupSelfTrigger), {}},
    {"getGroupSelfTrigger", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_GetGroupSelfTrigger),
     {asTableWord(&wordtables::triggerModes, kTriggerMode, 0x3)}},
    {"setChannelGroupMask", exactly(5), {integer(), integer()}, libraryCall(&VELK_DGTZ_SetChannelGroupMask), {}},
    {"getChannelGroupMask", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_GetChannelGroupMask), {asInteger()}},
    {"setPostTrigger", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_SetPostTrigger), {}},
    {"getPostTrigger", exactly(3), {}, libraryCall(&VELK_DGTZ_GetPostTrigger), {asInteger()}},
    {"setDPPPreTrigger", exactly(5), {integer(), integer()}, libraryCall(&VELK_DGTZ_SetDPPPreTrigger), {}},
    {"getDPPPreTrigger", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_GetDPPPreTrigger), {asInteger()}},
    {"setChannelDCOffset", exactly(5), {integer(), integer()}, libraryCall(&VELK_DGTZ_SetChannelDCOffset), {}},
    {"getChannelDCOffset", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_GetChannelDCOffset), {asInteger()}},
    {"setGroupDCOffset", exactly(5), {integer(), integer()}, libraryCall(&VELK_DGTZ_SetGroupDCOffset), {}},
    {"getGroupDCOffset", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_GetGroupDCOffset), {asInteger()}},
    {"setChannelTriggerThreshold", exactly(5), {integer(), integer()},
     libraryCall(&VELK_DGTZ_SetChannelTriggerThreshold), {}},
    {"getChannelTriggerThreshold", exactly(4), {integer()},
     libraryCall(&VELK_DGTZ_GetChannelTriggerThreshold), {asInteger()}},
    {"setChannelTriggerEdge", exactly(5), {integer(), wordPair("rising", "falling", kTriggerEdge)},
     libraryCall(&VELK_DGTZ_SetChannelTriggerEdge), {}},
    {"getChannelTriggerEdge", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_GetChannelTriggerEdge),
     {asWordPair("rising", "falling")}},
    {"setGroupTriggerThreshold", exactly(5), {integer(), integer()},
     libraryCall(&VELK_DGTZ_SetGroupTriggerThreshold), {}},
    {"getGroupTriggerThreshold", exactly(4), {integer()},
     libraryCall(&VELK_DGTZ_GetGroupTriggerThreshold), {asInteger()}},

    // Acquisition, readout-mode and I/O settings.
    {"setZeroSuppressionMode", exactly(4),
     {tableWord(&wordtables::zeroSuppressionModes, "Invalid zero supppression mode string")},
     libraryCall(&VELK_DGTZ_SetZeroSuppressionMode), {}},
    {"getZeroSuppressionMode", exactly(3), {}, libraryCall(&VELK_DGTZ_GetZeroSuppressionMode),
     {asTableWord(&wordtables::zeroSuppressionModes, "Invalid zero suppression mode value")}},
    {"setChannelZSParams", exactly(7),
     {integer(), checkedLast(wordPair("fine", "coarse", "Invalid weight value for setChannelZSParams")),
      integer(), integer()},
     libraryCall(&VELK_DGTZ_SetChannelZSParams), {}},
    {"getChannelZSParams", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_GetChannelZSParams),
     {asWordPair("fine", "coarse"), asInteger(), asInteger()}},
    {"setAcquisitionMode", exactly(4), {wordPair("software", "s_in", "setAcquisitionMode invalid mode string.")},
     libraryCall(&VELK_DGTZ_SetAcquisitionMode), {}},
    {"getAcquisitionMode", exactly(3), {}, libraryCall(&VELK_DGTZ_GetAcquisitionMode),
     {asWordPair("software", "s_in")}},
    {"setRunSynchronizationMode", exactly(4),
     {tableWord(&wordtables::runSynchronizationModes, "No such synchronization mode")},
     libraryCall(&VELK_DGTZ_SetRunSynchronizationMode), {}},
    {"getRunSynchronizationMode", exactly(3), {}, libraryCall(&VELK_DGTZ_GetRunSynchronizationMode),
     {asTableWord(&wordtables::runSynchronizationModes, "No such synchronization mode")}},
    {"setMonitorOutput", exactly(4), {tableWord(&wordtables::monitorOutputs, "Invalid analog inspection mode")},
     libraryCall(&VELK_DGTZ_SetMonitorOutput), {}},
    {"getMonitorOutput", exactly(3), {}, libraryCall(&VELK_DGTZ_GetMonitorOutput),
     {asTableWord(&wordtables::monitorOutputs, "Invalid inspection mode")}},
    {"setInspectionParams", exactly(7),
     {integer(), integer(), checkedLast(tableWord(&wordtables::magnifications, "Invalid magnification string")),
      boolean()},
     libraryCall(&VELK_DGTZ_SetInspectionParams), {}},
    {"getInspectionParams", exactly(3), {}, libraryCall(&VELK_DGTZ_GetInspectionParams),
     {asInteger(), asInteger(), asInteger(), asExactlyOne()}},
    {"setEventPackaging", exactly(4), {boolean()}, libraryCall(&VELK_DGTZ_SetEventPackaging), {}},
    {"getEventPackaging", exactly(3), {}, libraryCall(&VELK_DGTZ_GetEventPackaging), {asTrueFalse()}},
    {"setMaxAggregatesBLT", exactly(4), {integer()}, libraryCall(&VELK_DGTZ_SetMaxAggregatesBLT), {}},
    {"setDPPAggregation", exactly(5), {integer(), integer()}, libraryCall(&VELK_DGTZ_SetDPPAggregation), {}},
    {"getMaxAggregatesBLT", exactly(3), {}, libraryCall(&VELK_DGTZ_GetMaxAggregatesBLT), {asInteger()}},
    {"setMaxEventsBLT", exactly(4), {tclInteger()}, libraryCall(&VELK_DGTZ_SetMaxEventsBLT), {}},
    {"getMaxEventsBLT", exactly(3), {}, libraryCall(&VELK_DGTZ_GetMaxEventsBLT), {asInteger()}},
    {"setIOLevel", exactly(4), {tableWord(&wordtables::ioLevels, "Invalid I/O level string")},
     libraryCall(&VELK_DGTZ_SetIOLevel), {}},
    {"getIOLevel", exactly(3), {}, libraryCall(&VELK_DGTZ_GetIOLevel),
     {asTableWord(&wordtables::ioLevels, "Unknown value for I/O levels from VELK_DGTZ_GetIOLevel")}},
  };
  // The language runs the initialisation once even when several threads make the first call
  // together, and the list is const afterwards, so it can be read without a lock. In every row the
  // largest word count is 3 plus the number of arguments; a new row must keep to this, or words
  // are ignored or missing. Argument order cannot be copied from a neighbour:
  // setChannelSelfTrigger takes the mode word before the integer, while setChannelTriggerEdge
  // takes the integer first. The trigger-mode getters mask with 0x3, so only the two lowest bits
  // choose the word.
  return rows;
}

// The VELKDigitizer library of the simulator: each operation hands its name
// and arguments to the shared board model.
#include "VELKDigitizer.h"
#include "velksim/model/velksimcall.h"

// __func__ supplies the operation's name, so renaming a function in this file changes what the
// model is asked for. The braced list has to keep the parameters' order, and the model's code
// comes back unaltered. No board handle exists yet: the link numbers and the base address go in,
// and handle is the pointer for the answer.
VELK_ErrorCode VELK_DGTZ_Open(int32_t linkType, int32_t linkNum, int32_t conetNode, uint32_t vmeBaseAddress,
                              int32_t* handle)
{
  return velksim::invoke(__func__, {linkType, linkNum, conetNode, vmeBaseAddress, handle});
}

// The handle goes by value, so the caller's variable still holds the old number afterwards.
VELK_ErrorCode VELK_DGTZ_Close(int32_t h)
{
  return velksim::invoke(__func__, {h});
}

// VELK_Comm_RegWrite passes the same kinds of argument, so only the operation name tells the two
// calls apart in the model.
VELK_ErrorCode VELK_DGTZ_WriteRegister(int32_t h, uint32_t address, uint32_t data)
{
  return velksim::invoke(__func__, {h, address, data});
}

VELK_ErrorCode VELK_DGTZ_ReadRegister(int32_t h, uint32_t address, uint32_t* data)
{
  return velksim::invoke(__func__, {h, address, data});
}

// The structure is neither read nor cleared here; just its address is passed on.
VELK_ErrorCode VELK_DGTZ_GetInfo(int32_t h, VELK_DGTZ_BoardInfo_t* info)
{
  return velksim::invoke(__func__, {h, info});
}

VELK_ErrorCode VELK_DGTZ_Reset(int32_t h)
{
  return velksim::invoke(__func__, {h});
}

VELK_ErrorCode VELK_DGTZ_ClearData(int32_t h)
{
  return velksim::invoke(__func__, {h});
}

VELK_ErrorCode VELK_DGTZ_Trigger(int32_t h)
{
  return velksim::invoke(__func__, {h});
}

VELK_ErrorCode VELK_DGTZ_StartAcquisition(int32_t h)
{
  return velksim::invoke(__func__, {h});
}

VELK_ErrorCode VELK_DGTZ_StopAcquisition(int32_t h)
{
  return velksim::invoke(__func__, {h});
}

// The flag is a full 32-bit number, not a bool, so a value such as 2 reaches the model as 2.
VELK_ErrorCode VELK_DGTZ_SetDualEdgeSampling(int32_t h, uint32_t enable)
{
  return velksim::invoke(__func__, {h, enable});
}

// Getter and setter pass lists of the same shape; the second element is a pointer here and a
// number in the setter.
VELK_ErrorCode VELK_DGTZ_GetDualEdgeSampling(int32_t h, uint32_t* enable)
{
  return velksim::invoke(__func__, {h, enable});
}

// The model's recordedLength tests bit ch of its channelEnables setting: a mask of 0x5 stands for
// channels 0 and 2.
VELK_ErrorCode VELK_DGTZ_SetChannelEnables(int32_t h, uint32_t mask)
{
  return velksim::invoke(__func__, {h, mask});
}

VELK_ErrorCode VELK_DGTZ_GetChannelEnables(int32_t h, uint32_t* mask)
{
  return velksim::invoke(__func__, {h, mask});
}

// In the model's groupEnables setting one bit covers a whole group: with groups of 8, bit 1 stands
// for channels 8 to 15. Bits beyond the board's groups are masked off when an event is captured.
VELK_ErrorCode VELK_DGTZ_SetGroupEnables(int32_t h, uint32_t mask)
{
  return velksim::invoke(__func__, {h, mask});
}

VELK_ErrorCode VELK_DGTZ_GetGroupEnables(int32_t h, uint32_t* mask)
{
  return velksim::invoke(__func__, {h, mask});
}

// The model's softwareTrigger tests its swTriggerMode setting bit by bit: bit 0 captures an event,
// bit 1 counts a trigger sent out, so 3 does both.
VELK_ErrorCode VELK_DGTZ_SetSwTriggerMode(int32_t h, int32_t mode)
{
  return velksim::invoke(__func__, {h, mode});
}

VELK_ErrorCode VELK_DGTZ_GetSwTriggerMode(int32_t h, int32_t* mode)
{
  return velksim::invoke(__func__, {h, mode});
}

VELK_ErrorCode VELK_DGTZ_SetExtTriggerMode(int32_t h, int32_t mode)
{
  return velksim::invoke(__func__, {h, mode});
}

VELK_ErrorCode VELK_DGTZ_GetExtTriggerMode(int32_t h, int32_t* mode)
{
  return velksim::invoke(__func__, {h, mode});
}

// One mode goes to a whole mask of channels, and the mode comes before the mask.
VELK_ErrorCode VELK_DGTZ_SetChannelSelfTrigger(int32_t h, int32_t mode, uint32_t channelMask)
{
  return velksim::invoke(__func__, {h, mode, channelMask});
}

// Not the mirror of the setter: it takes one channel number instead of a mask, with the mode last.
// Reading back what a mask of 0x5 set takes two calls, for channels 0 and 2.
VELK_ErrorCode VELK_DGTZ_GetChannelSelfTrigger(int32_t h, uint32_t channel, int32_t* mode)
{
  return velksim::invoke(__func__, {h, channel, mode});
}

VELK_ErrorCode VELK_DGTZ_SetGroupSelfTrigger(int32_t h, int32_t mode, uint32_t groupMask)
{
  return velksim::invoke(__func__, {h, mode, groupMask});
}

// As with channels, this takes a group number where the setter takes a mask.
VELK_ErrorCode VELK_DGTZ_GetGroupSelfTrigger(int32_t h, uint32_t group, int32_t* mode)
{
  return velksim::invoke(__func__, {h, group, mode});
}

// Group first, then the mask of channels within that group. In the model's channelGroupMask
// setting the bits count from the group's first channel: with groups of 8, channel 10 is bit 2 of
// group 1.
VELK_ErrorCode VELK_DGTZ_SetChannelGroupMask(int32_t h, uint32_t group, uint32_t mask)
{
  return velksim::invoke(__func__, {h, group, mask});
}

VELK_ErrorCode VELK_DGTZ_GetChannelGroupMask(int32_t h, uint32_t group, uint32_t* mask)
{
  return velksim::invoke(__func__, {h, group, mask});
}

// The model copies its postTrigger setting into each event at capture, so events already held keep
// the value they were taken with.
VELK_ErrorCode VELK_DGTZ_SetPostTrigger(int32_t h, uint32_t value)
{
  return velksim::invoke(__func__, {h, value});
}

VELK_ErrorCode VELK_DGTZ_GetPostTrigger(int32_t h, uint32_t* value)
{
  return velksim::invoke(__func__, {h, value});
}

// The channel is signed here, unlike in most channel operations, so a negative number arrives in
// the model as negative.
VELK_ErrorCode VELK_DGTZ_SetDPPPreTrigger(int32_t h, int32_t channel, uint32_t value)
{
  return velksim::invoke(__func__, {h, channel, value});
}

VELK_ErrorCode VELK_DGTZ_GetDPPPreTrigger(int32_t h, int32_t channel, uint32_t* value)
{
  return velksim::invoke(__func__, {h, channel, value});
}

// The model measures its channelDCOffset setting against 0xFFFF, which puts the baseline at the
// top of the sample range; 0 puts it at the bottom.
VELK_ErrorCode VELK_DGTZ_SetChannelDCOffset(int32_t h, uint32_t channel, uint32_t value)
{
  return velksim::invoke(__func__, {h, channel, value});
}

VELK_ErrorCode VELK_DGTZ_GetChannelDCOffset(int32_t h, uint32_t channel, uint32_t* value)
{
  return velksim::invoke(__func__, {h, channel, value});
}

// On a board with groups the model looks up one offset per group, so all the channels of a group
// share a baseline level before their own spread.
VELK_ErrorCode VELK_DGTZ_SetGroupDCOffset(int32_t h, uint32_t group, uint32_t value)
{
  return velksim::invoke(__func__, {h, group, value});
}

VELK_ErrorCode VELK_DGTZ_GetGroupDCOffset(int32_t h, uint32_t group, uint32_t* value)
{
  return velksim::invoke(__func__, {h, group, value});
}

VELK_ErrorCode VELK_DGTZ_SetChannelTriggerThreshold(int32_t h, uint32_t channel, uint32_t value)
{
  return velksim::invoke(__func__, {h, channel, value});
}

VELK_ErrorCode VELK_DGTZ_GetChannelTriggerThreshold(int32_t h, uint32_t channel, uint32_t* value)
{
  return velksim::invoke(__func__, {h, channel, value});
}

VELK_ErrorCode VELK_DGTZ_SetGroupTriggerThreshold(int32_t h, uint32_t group, uint32_t value)
{
  return velksim::invoke(__func__, {h, group, value});
}

VELK_ErrorCode VELK_DGTZ_GetGroupTriggerThreshold(int32_t h, uint32_t group, uint32_t* value)
{
  return velksim::invoke(__func__, {h, group, value});
}

VELK_ErrorCode VELK_DGTZ_SetChannelTriggerEdge(int32_t h, uint32_t channel, int32_t edge)
{
  return velksim::invoke(__func__, {h, channel, edge});
}

VELK_ErrorCode VELK_DGTZ_GetChannelTriggerEdge(int32_t h, uint32_t channel, int32_t* edge)
{
  return velksim::invoke(__func__, {h, channel, edge});
}

// The length comes before the channel, the reverse of the other channel setters. Both are 32-bit
// integers, so swapped arguments would still compile.
VELK_ErrorCode VELK_DGTZ_SetRecordLength(int32_t h, uint32_t length, int32_t channel)
{
  return velksim::invoke(__func__, {h, length, channel});
}

// Keeps the setter's order: the result pointer stands between the handle and the channel.
VELK_ErrorCode VELK_DGTZ_GetRecordLength(int32_t h, uint32_t* length, int32_t channel)
{
  return velksim::invoke(__func__, {h, length, channel});
}

VELK_ErrorCode VELK_DGTZ_SetZeroSuppressionMode(int32_t h, int32_t mode)
{
  return velksim::invoke(__func__, {h, mode});
}

VELK_ErrorCode VELK_DGTZ_GetZeroSuppressionMode(int32_t h, int32_t* mode)
{
  return velksim::invoke(__func__, {h, mode});
}

// The last three values share one type, so the compiler cannot notice a changed order; it has to
// match the getter's.
VELK_ErrorCode VELK_DGTZ_SetChannelZSParams(int32_t h, uint32_t channel, int32_t weight, int32_t first,
                                            int32_t second)
{
  return velksim::invoke(__func__, {h, channel, weight, first, second});
}

VELK_ErrorCode VELK_DGTZ_GetChannelZSParams(int32_t h, uint32_t channel, int32_t* weight, int32_t* first,
                                            int32_t* second)
{
  return velksim::invoke(__func__, {h, channel, weight, first, second});
}

VELK_ErrorCode VELK_DGTZ_SetAcquisitionMode(int32_t h, int32_t mode)
{
  return velksim::invoke(__func__, {h, mode});
}

VELK_ErrorCode VELK_DGTZ_GetAcquisitionMode(int32_t h, int32_t* mode)
{
  return velksim::invoke(__func__, {h, mode});
}

VELK_ErrorCode VELK_DGTZ_SetRunSynchronizationMode(int32_t h, int32_t mode)
{
  return velksim::invoke(__func__, {h, mode});
}

VELK_ErrorCode VELK_DGTZ_GetRunSynchronizationMode(int32_t h, int32_t* mode)
{
  return velksim::invoke(__func__, {h, mode});
}

VELK_ErrorCode VELK_DGTZ_SetMonitorOutput(int32_t h, int32_t mode)
{
  return velksim::invoke(__func__, {h, mode});
}

VELK_ErrorCode VELK_DGTZ_GetMonitorOutput(int32_t h, int32_t* mode)
{
  return velksim::invoke(__func__, {h, mode});
}

// Two unsigned values, a signed one and an unsigned flag: the types must stay as declared, since
// the list hands them over as they are.
VELK_ErrorCode VELK_DGTZ_SetInspectionParams(int32_t h, uint32_t first, uint32_t second,
                                             int32_t magnification, uint32_t flag)
{
  return velksim::invoke(__func__, {h, first, second, magnification, flag});
}

VELK_ErrorCode VELK_DGTZ_GetInspectionParams(int32_t h, uint32_t* first, uint32_t* second,
                                             int32_t* magnification, uint32_t* flag)
{
  return velksim::invoke(__func__, {h, first, second, magnification, flag});
}

VELK_ErrorCode VELK_DGTZ_SetEventPackaging(int32_t h, uint32_t enable)
{
  return velksim::invoke(__func__, {h, enable});
}

VELK_ErrorCode VELK_DGTZ_GetEventPackaging(int32_t h, uint32_t* enable)
{
  return velksim::invoke(__func__, {h, enable});
}

VELK_ErrorCode VELK_DGTZ_SetMaxAggregatesBLT(int32_t h, uint32_t count)
{
  return velksim::invoke(__func__, {h, count});
}

VELK_ErrorCode VELK_DGTZ_GetMaxAggregatesBLT(int32_t h, uint32_t* count)
{
  return velksim::invoke(__func__, {h, count});
}

VELK_ErrorCode VELK_DGTZ_SetMaxEventsBLT(int32_t h, uint32_t count)
{
  return velksim::invoke(__func__, {h, count});
}

VELK_ErrorCode VELK_DGTZ_GetMaxEventsBLT(int32_t h, uint32_t* count)
{
  return velksim::invoke(__func__, {h, count});
}

// Both values are plain unsigned numbers told apart by position alone.
VELK_ErrorCode VELK_DGTZ_SetDPPAggregation(int32_t h, uint32_t first, uint32_t second)
{
  return velksim::invoke(__func__, {h, first, second});
}

VELK_ErrorCode VELK_DGTZ_SetIOLevel(int32_t h, int32_t level)
{
  return velksim::invoke(__func__, {h, level});
}

VELK_ErrorCode VELK_DGTZ_GetIOLevel(int32_t h, int32_t* level)
{
  return velksim::invoke(__func__, {h, level});
}

// level and eventNumber are narrower than the rest and are cut at the call: a level of 256 arrives
// as 0.
VELK_ErrorCode VELK_DGTZ_SetInterruptConfig(int32_t h, uint32_t state, uint8_t level, uint32_t statusId,
                                            uint16_t eventNumber, int32_t mode)
{
  return velksim::invoke(__func__, {h, state, level, statusId, eventNumber, mode});
}

// The pointers must lead to variables of exactly these widths, one byte for level and two for
// eventNumber.
VELK_ErrorCode VELK_DGTZ_GetInterruptConfig(int32_t h, uint32_t* state, uint8_t* level, uint32_t* statusId,
                                            uint16_t* eventNumber, int32_t* mode)
{
  return velksim::invoke(__func__, {h, state, level, statusId, eventNumber, mode});
}

VELK_ErrorCode VELK_DGTZ_IRQWait(int32_t h, uint32_t timeoutMs)
{
  return velksim::invoke(__func__, {h, timeoutMs});
}

// Waits on a link rather than a board, so no board handle goes in. The one handle in the list is
// the pointer for the answer.
VELK_ErrorCode VELK_DGTZ_VMEIRQWait(int32_t linkType, int32_t link, int32_t node, uint8_t irqMask,
                                    uint32_t timeoutMs, int32_t* vmeHandle)
{
  return velksim::invoke(__func__, {linkType, link, node, irqMask, timeoutMs, vmeHandle});
}

VELK_ErrorCode VELK_DGTZ_CheckVmeIPL(int32_t h, uint8_t* mask)
{
  return velksim::invoke(__func__, {h, mask});
}

VELK_ErrorCode VELK_DGTZ_VMEIack(int32_t h, uint8_t level, uint32_t* vector)
{
  return velksim::invoke(__func__, {h, level, vector});
}

// Takes the address of the caller's pointer, so that the model can set it. Nothing is allocated at
// this level; the pointer is given back through VELK_DGTZ_ReleaseReadBuffer.
VELK_ErrorCode VELK_DGTZ_AllocateReadBuffer(int32_t h, char** buffer, uint32_t* size)
{
  return velksim::invoke(__func__, {h, buffer, size});
}

// The buffer is now a plain pointer, while byteCount is an address. The operations that walk the
// buffer take that count by value.
VELK_ErrorCode VELK_DGTZ_TransferData(int32_t h, int32_t readMode, char* buffer, uint32_t* byteCount)
{
  return velksim::invoke(__func__, {h, readMode, buffer, byteCount});
}

// The one operation with neither a handle nor a link: the model has just the buffer to go by.
VELK_ErrorCode VELK_DGTZ_ReleaseReadBuffer(char** buffer)
{
  return velksim::invoke(__func__, {buffer});
}

// The buffer is const here: counting reads the transferred bytes and leaves them as they are.
VELK_ErrorCode VELK_DGTZ_CountEvents(int32_t h, const char* buffer, uint32_t byteCount, uint32_t* numEvents)
{
  return velksim::invoke(__func__, {h, buffer, byteCount, numEvents});
}

// Picks one event by index and answers through two pointers, info and eventStart. The start it
// yields is what VELK_DGTZ_UnpackEvent takes.
VELK_ErrorCode VELK_DGTZ_LocateEvent(int32_t h, const char* buffer, uint32_t byteCount, int32_t index,
                                     VELK_DGTZ_EventInfo_t* info, char** eventStart)
{
  return velksim::invoke(__func__, {h, buffer, byteCount, index, info, eventStart});
}

// eventStart goes by value, the event as the address of the caller's pointer, so the model can set
// the latter.
VELK_ErrorCode VELK_DGTZ_UnpackEvent(int32_t h, char* eventStart, VELK_DGTZ_UINT16_EVENT_t** event)
{
  return velksim::invoke(__func__, {h, eventStart, event});
}

// Unlike the release of a read buffer, this needs the board handle as well as the address of the
// pointer.
VELK_ErrorCode VELK_DGTZ_ReleaseEvent(int32_t h, VELK_DGTZ_UINT16_EVENT_t** event)
{
  return velksim::invoke(__func__, {h, event});
}

/* VELKDigitizer: the digitizer library interface. A board is opened over a
   link and then named by the handle that VELK_DGTZ_Open returns; every
   operation returns a VELK_ErrorCode, 0 for success, and writes its
   out-parameters only when it succeeds. */
#ifndef VELK_DIGITIZER_H
#define VELK_DIGITIZER_H

#include <stddef.h>
#include "VELKTypes.h"

#if defined(VELK_DIGITIZER_EXPORTS)
/* Building the library defines VELK_DIGITIZER_EXPORTS, so the same declarations export the
   functions there and import them in programs that include this header. */
#  define VELK_DGTZ_API VELK_EXPORT
#else
#  define VELK_DGTZ_API VELK_IMPORT
#endif

/* Link types of VELK_DGTZ_Open and VELK_DGTZ_VMEIRQWait. */
enum VELK_LinkTypes {
  /* The functions take the link type as a plain int32_t, so the compiler does not check that a
     value comes from this list. The numbers cross the library boundary: changing one breaks
     callers that are already built. */
  VELK_LinkUSB = 0,
  VELK_LinkOptical = 1,
  VELK_LinkUSBBridgeB5100 = 2,
  VELK_LinkUSBBridgeB5200 = 3,
  VELK_LinkUSBBridgeB5300 = 4,
  VELK_LinkUSBBridge = 5
};

/* Channel slots of a decoded event. */
#define VELK_DGTZ_MAX_CHANNELS 64

/* Board information record, filled by VELK_DGTZ_GetInfo. Texts are
   NUL-terminated; integers are in the machine's byte order. */
typedef struct VELK_DGTZ_BoardInfo_t {
  /* Room for 11 characters and the terminating NUL. */
  char ModelName[12];
  /* Holds bytes 12 to 15 so that Channels stays at 16; removing it would move every later field by
     four bytes. */
  uint32_t Unused12;
  uint32_t Channels;
  uint32_t FormFactor;
  uint32_t FamilyCode;
  char ROCFirmwareRelease[20];
  char AMCFirmwareRelease[40];
  uint32_t SerialNumber;
  /* Eight words fill bytes 92 to 123, from the end of SerialNumber (88 + 4) up to BoardRevision at
     124. */
  uint32_t Unused92[8];
  uint32_t BoardRevision;
  uint32_t ResolutionBits;
} VELK_DGTZ_BoardInfo_t;

/* Where VELK_DGTZ_LocateEvent describes one event of a readout buffer. */
typedef struct VELK_DGTZ_EventInfo_t {
  uint32_t EventSize;
  uint32_t BoardId;
  uint32_t Pattern;
  uint32_t ChannelMask;
  uint32_t EventCounter;
  uint32_t TriggerTimeTag;
} VELK_DGTZ_EventInfo_t;

/* A decoded event: per channel slot its sample count and its samples. */
typedef struct VELK_DGTZ_UINT16_EVENT_t {
  /* The count at index i belongs to the samples at DataChannel[i] and is the limit for reading
     them. */
  uint32_t ChSize[VELK_DGTZ_MAX_CHANNELS];
  /* These are pointers, so copying the record does not copy the samples. Samples needed after
     VELK_DGTZ_ReleaseEvent must be copied out one channel at a time, ChSize[i] values each. */
  uint16_t* DataChannel[VELK_DGTZ_MAX_CHANNELS];
} VELK_DGTZ_UINT16_EVENT_t;

#if defined(__cplusplus)
#  define VELK_STATIC_ASSERT(cond, text) static_assert(cond, text)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
/* A C compiler older than C11 may offer neither form; the macro then stays undefined and the
   layout checks below are skipped. */
#  define VELK_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif
#ifdef VELK_STATIC_ASSERT
/* Library and caller exchange this record as raw memory, so the build must stop if a field moves.
   Each offset is the sum of the sizes before it: 12 bytes of model name and 4 unused bytes put
   Channels at 16. */
VELK_STATIC_ASSERT(offsetof(VELK_DGTZ_BoardInfo_t, Channels) == 16, "channels at 16");
VELK_STATIC_ASSERT(offsetof(VELK_DGTZ_BoardInfo_t, FormFactor) == 20, "form factor at 20");
VELK_STATIC_ASSERT(offsetof(VELK_DGTZ_BoardInfo_t, FamilyCode) == 24, "family code at 24");
VELK_STATIC_ASSERT(offsetof(VELK_DGTZ_BoardInfo_t, ROCFirmwareRelease) == 28, "ROC release at 28");
/* The 20-byte ROC text starts at 28 and so ends at 48; the 40-byte AMC text then ends at 88, where
   the serial number follows. Resizing either text breaks these checks. */
VELK_STATIC_ASSERT(offsetof(VELK_DGTZ_BoardInfo_t, AMCFirmwareRelease) == 48, "AMC release at 48");
VELK_STATIC_ASSERT(offsetof(VELK_DGTZ_BoardInfo_t, SerialNumber) == 88, "serial at 88");
VELK_STATIC_ASSERT(offsetof(VELK_DGTZ_BoardInfo_t, BoardRevision) == 124, "revision at 124");
VELK_STATIC_ASSERT(offsetof(VELK_DGTZ_BoardInfo_t, ResolutionBits) == 128, "resolution at 128");
/* The last field ends at 128 + 4 = 132. The check accepts a larger record but not a smaller one. */
VELK_STATIC_ASSERT(sizeof(VELK_DGTZ_BoardInfo_t) >= 132, "record of at least 132 bytes");
/* Six 4-byte words make 24 bytes, so this also rules out padding between the fields. */
VELK_STATIC_ASSERT(sizeof(VELK_DGTZ_EventInfo_t) == 6 * sizeof(uint32_t), "six words of event information");
#  undef VELK_STATIC_ASSERT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Board control */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_Open(int32_t linkType, int32_t linkNum, int32_t conetNode,
                                            uint32_t vmeBaseAddress, int32_t* handle);
/* The handle is passed by value, so the caller's variable keeps the old number after closing; it
   no longer names an open board. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_Close(int32_t h);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_WriteRegister(int32_t h, uint32_t address, uint32_t data);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_ReadRegister(int32_t h, uint32_t address, uint32_t* data);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetInfo(int32_t h, VELK_DGTZ_BoardInfo_t* info);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_Reset(int32_t h);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_ClearData(int32_t h);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_Trigger(int32_t h);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_StartAcquisition(int32_t h);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_StopAcquisition(int32_t h);

/* Channel, group and trigger settings */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetDualEdgeSampling(int32_t h, uint32_t enable);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetDualEdgeSampling(int32_t h, uint32_t* enable);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetChannelEnables(int32_t h, uint32_t mask);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetChannelEnables(int32_t h, uint32_t* mask);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetGroupEnables(int32_t h, uint32_t mask);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetGroupEnables(int32_t h, uint32_t* mask);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetSwTriggerMode(int32_t h, int32_t mode);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetSwTriggerMode(int32_t h, int32_t* mode);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetExtTriggerMode(int32_t h, int32_t mode);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetExtTriggerMode(int32_t h, int32_t* mode);
/* Applies one mode to the channels of a mask, while the getter below takes a single channel
   number, so reading several channels back needs one call for each. Both parameters are uint32_t,
   and the compiler would accept a mask where a number is meant. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetChannelSelfTrigger(int32_t h, int32_t mode, uint32_t channelMask);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetChannelSelfTrigger(int32_t h, uint32_t channel, int32_t* mode);
/* Has the same split as the channel form: a mask of groups when setting, one group number when
   reading. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetGroupSelfTrigger(int32_t h, int32_t mode, uint32_t groupMask);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetGroupSelfTrigger(int32_t h, uint32_t group, int32_t* mode);
/* Group number and mask are neighbours of the same type, so swapped arguments compile without a
   warning. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetChannelGroupMask(int32_t h, uint32_t group, uint32_t mask);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetChannelGroupMask(int32_t h, uint32_t group, uint32_t* mask);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetPostTrigger(int32_t h, uint32_t value);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetPostTrigger(int32_t h, uint32_t* value);
/* The channel is signed here, unlike the unsigned channel of the DC offset and threshold calls. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetDPPPreTrigger(int32_t h, int32_t channel, uint32_t value);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetDPPPreTrigger(int32_t h, int32_t channel, uint32_t* value);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetChannelDCOffset(int32_t h, uint32_t channel, uint32_t value);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetChannelDCOffset(int32_t h, uint32_t channel, uint32_t* value);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetGroupDCOffset(int32_t h, uint32_t group, uint32_t value);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetGroupDCOffset(int32_t h, uint32_t group, uint32_t* value);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetChannelTriggerThreshold(int32_t h, uint32_t channel, uint32_t value);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetChannelTriggerThreshold(int32_t h, uint32_t channel, uint32_t* value);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetGroupTriggerThreshold(int32_t h, uint32_t group, uint32_t value);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetGroupTriggerThreshold(int32_t h, uint32_t group, uint32_t* value);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetChannelTriggerEdge(int32_t h, uint32_t channel, int32_t edge);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetChannelTriggerEdge(int32_t h, uint32_t channel, int32_t* edge);

/* Acquisition, readout-mode and I/O settings */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetRecordLength(int32_t h, uint32_t length, int32_t channel);
/* The channel comes last here and in the setter, after the length, unlike in the DC offset and
   threshold calls. In the setter, swapped arguments would still compile because the integers
   convert silently. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetRecordLength(int32_t h, uint32_t* length, int32_t channel);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetZeroSuppressionMode(int32_t h, int32_t mode);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetZeroSuppressionMode(int32_t h, int32_t* mode);
/* The three values after the channel share one type, so only their order tells them apart; the
   getter answers them in the same order. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetChannelZSParams(int32_t h, uint32_t channel, int32_t weight, int32_t first,
                                                         int32_t second);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetChannelZSParams(int32_t h, uint32_t channel, int32_t* weight,
                                                         int32_t* first, int32_t* second);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetAcquisitionMode(int32_t h, int32_t mode);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetAcquisitionMode(int32_t h, int32_t* mode);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetRunSynchronizationMode(int32_t h, int32_t mode);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetRunSynchronizationMode(int32_t h, int32_t* mode);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetMonitorOutput(int32_t h, int32_t mode);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetMonitorOutput(int32_t h, int32_t* mode);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetInspectionParams(int32_t h, uint32_t first, uint32_t second,
                                                          int32_t magnification, uint32_t flag);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetInspectionParams(int32_t h, uint32_t* first, uint32_t* second,
                                                          int32_t* magnification, uint32_t* flag);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetEventPackaging(int32_t h, uint32_t enable);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetEventPackaging(int32_t h, uint32_t* enable);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetMaxAggregatesBLT(int32_t h, uint32_t count);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetMaxAggregatesBLT(int32_t h, uint32_t* count);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetMaxEventsBLT(int32_t h, uint32_t count);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetMaxEventsBLT(int32_t h, uint32_t* count);
/* This setter has no getter in this header, unlike its neighbours, so a program that needs the two
   values later has to keep them itself. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetDPPAggregation(int32_t h, uint32_t first, uint32_t second);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetIOLevel(int32_t h, int32_t level);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetIOLevel(int32_t h, int32_t* level);

/* Interrupts. Time-outs are in milliseconds; the waits return VELK_Timeout
   when no interrupt arrived in time. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_SetInterruptConfig(int32_t h, uint32_t state, uint8_t level,
                                                         uint32_t statusId, uint16_t eventNumber, int32_t mode);
/* The out-parameters follow the setter's order but differ in width: level is one byte, eventNumber
   two, the others four. Each pointer must refer to a variable of exactly that type. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_GetInterruptConfig(int32_t h, uint32_t* state, uint8_t* level,
                                                         uint32_t* statusId, uint16_t* eventNumber, int32_t* mode);
/* Waits on a board that is already open. VELK_Timeout (-18) only reports that nothing arrived in
   time, so callers should tell it apart from the other nonzero codes. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_IRQWait(int32_t h, uint32_t timeoutMs);
/* Names a link by type, number and node instead of by a board handle, and answers a handle through
   vmeHandle. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_VMEIRQWait(int32_t linkType, int32_t link, int32_t node, uint8_t irqMask,
                                                 uint32_t timeoutMs, int32_t* vmeHandle);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_CheckVmeIPL(int32_t h, uint8_t* mask);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_VMEIack(int32_t h, uint8_t level, uint32_t* vector);

/* Readout. The read buffer and decoded events are allocated by the library
   and given back through it. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_AllocateReadBuffer(int32_t h, char** buffer, uint32_t* size);
/* The call is given no buffer capacity, so pass the buffer that VELK_DGTZ_AllocateReadBuffer
   answered for this board. The byteCount it writes is the length to hand on to
   VELK_DGTZ_CountEvents and VELK_DGTZ_LocateEvent. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_TransferData(int32_t h, int32_t readMode, char* buffer, uint32_t* byteCount);
/* Takes the address of the pointer and no board handle. ReadoutBuffer sets its pointer to null
   itself afterwards instead of relying on this call to do so. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_ReleaseReadBuffer(char** buffer);
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_CountEvents(int32_t h, const char* buffer, uint32_t byteCount,
                                                  uint32_t* numEvents);
/* The answered eventStart points into the readout buffer, so use it before the next transfer or
   the release of that buffer. The index is signed while the event count is unsigned, so a loop
   over the events needs a conversion. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_LocateEvent(int32_t h, const char* buffer, uint32_t byteCount, int32_t index,
                                                  VELK_DGTZ_EventInfo_t* info, char** eventStart);
/* Takes the eventStart of VELK_DGTZ_LocateEvent and answers a record allocated by the library;
   each one unpacked needs its own VELK_DGTZ_ReleaseEvent. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_UnpackEvent(int32_t h, char* eventStart, VELK_DGTZ_UINT16_EVENT_t** event);
/* Needs the board handle, unlike the release of the read buffer, so give events back before
   closing the board. */
VELK_DGTZ_API VELK_ErrorCode VELK_DGTZ_ReleaseEvent(int32_t h, VELK_DGTZ_UINT16_EVENT_t** event);

#ifdef __cplusplus
}
#endif

#endif

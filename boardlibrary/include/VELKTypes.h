/* Types shared by the VELKDigitizer and VELKComm interfaces: the error code
   that every operation returns, its named values, and the export markers of
   the two libraries. */
#ifndef VELK_TYPES_H
#define VELK_TYPES_H

#include <stdint.h>

#if defined(_WIN32)
#  define VELK_EXPORT __declspec(dllexport)
#  define VELK_IMPORT __declspec(dllimport)
#elif defined(__GNUC__)
#  define VELK_EXPORT __attribute__((visibility("default")))
#  define VELK_IMPORT
#else
#  define VELK_EXPORT
#  define VELK_IMPORT
#endif

/* 0 for success; every other value is a failure. */
typedef int32_t VELK_ErrorCode;

enum VELK_ErrorCodes {
  VELK_Success = 0,
  VELK_CommunicationError = -1,
  VELK_UnspecifiedError = -2,
  VELK_InvalidParameter = -3,
  VELK_InvalidLinkType = -4,
  VELK_InvalidHandle = -5,
  VELK_TooManyDevices = -6,
  VELK_NotAllowedOnBoardType = -7,
  VELK_InterruptLevelNotAllowed = -8,
  VELK_BadEventNumber = -9,
  VELK_RegistryReadError = -10,
  VELK_RegistryWriteError = -12,
  VELK_InvalidChannel = -13,
  VELK_ChannelBusy = -14,
  VELK_InvalidFPIOMode = -15,
  VELK_WrongAcquisitionMode = -16,
  VELK_NotAllowedForModule = -17,
  VELK_Timeout = -18,
  VELK_InvalidBuffer = -19,
  VELK_EventNotFound = -20,
  VELK_InvalidEvent = -21,
  VELK_OutOfMemory = -22,
  VELK_CalibrationFailed = -23,
  VELK_OpenFailed = -24,
  VELK_AlreadyOpen = -25,
  VELK_NotReady = -26,
  VELK_InterruptNotConfigured = -27,
  VELK_FlashCorrupted = -28,
  VELK_DPPFirmwareNotSupported = -29,
  VELK_NotYetImplemented = -99
};

#endif

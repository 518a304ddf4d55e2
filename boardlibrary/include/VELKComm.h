/* VELKComm: register access to a board opened through VELKDigitizer. The
   handle is the board handle that VELK_DGTZ_Open returned. */
#ifndef VELK_COMM_H
#define VELK_COMM_H

#include "VELKTypes.h"

#if defined(VELK_COMM_EXPORTS)
#  define VELK_COMM_API VELK_EXPORT
#else
#  define VELK_COMM_API VELK_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

VELK_COMM_API VELK_ErrorCode VELK_Comm_RegRead(int32_t h, uint32_t address, uint32_t* value);
VELK_COMM_API VELK_ErrorCode VELK_Comm_RegWrite(int32_t h, uint32_t address, uint32_t value);
/* Reads count registers in one list cycle; status[i] is the code of read i,
   and the result is the first failing code (0 when every read succeeded). */
VELK_COMM_API VELK_ErrorCode VELK_Comm_RegReadList(int32_t h, const uint32_t* addresses, int32_t count,
                                                   uint32_t* values, int32_t* status);

#ifdef __cplusplus
}
#endif

#endif

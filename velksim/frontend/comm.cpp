// The VELKComm library of the simulator: register access to the boards of
// the shared board model.
#include "VELKComm.h"
#include "velksim/model/velksimcall.h"

VELK_ErrorCode VELK_Comm_RegRead(int32_t h, uint32_t address, uint32_t* value)
{
  return velksim::invoke(__func__, {h, address, value});
}

VELK_ErrorCode VELK_Comm_RegWrite(int32_t h, uint32_t address, uint32_t value)
{
  return velksim::invoke(__func__, {h, address, value});
}

VELK_ErrorCode VELK_Comm_RegReadList(int32_t h, const uint32_t* addresses, int32_t count, uint32_t* values,
                                     int32_t* status)
{
  return velksim::invoke(__func__, {h, addresses, count, values, status});
}

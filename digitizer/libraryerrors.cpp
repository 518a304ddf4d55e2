// Messages of the digitizer library's error codes, in the order they are searched.
#include "subcommandhelpers.h"

namespace {

struct LibraryError
{
  int32_t code;
  const char* message;
};

const LibraryError kLibraryErrors[] = {
  {0, "Operation completed successfully"},
  {-1, "Communication error"},
  {-2, "Unspecified error"},
  {-3, "Invalid parameter"},
  {-4, "Invalid Link Type"},
  {-5, "Invalid device handle"},
  {-6, "Maximum number of devices exceeded"},
  {-7, "The operation is not allowed on this type of board"},
  {-8, "The interrupt level is not allowed"},
  {-9, "The event number is bad"},
  {-10, "Unable to read the registry"},
  {-12, "Unable to write into the registry"},
  {-13, "The channel number is invalid"},
  {-14, "The Channel is busy"},
  {-15, "Invalid FPIO Mode"},
  {-16, "Wrong acquisition mode"},
  {-17, "This function is not allowed for this module"},
  {-18, "Communication Timeout"},
  {-19, "The buffer is invalid"},
  {-20, "The event is not found"},
  {-21, "The vent is invalid"},
  {-22, "Out of memory"},
  {-23, "Unable to calibrate the board"},
  {-24, "Unable to open the digitizer"},
  {-25, "The Digitizer is already open"},
  {-26, "The Digitizer is not ready to operate"},
  {-27, "The Digitizer has not the IRQ configured"},
  {-28, "The digitizer flash memory is corrupted"},
  {-29, "The digitizer dpp firmware is not supported in this lib version"},
  {-99, "The function is not yet implemented"},
};

}

std::string libraryErrorText(int32_t code)
{
  for (const LibraryError& error : kLibraryErrors) {
    if (error.code == code) {
      return error.message;
    }
  }
  return "Unknown error";
}

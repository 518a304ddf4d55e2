// The digitizer library's error codes, in the order they are searched: the
// symbolic name that error codes carry, and the message scripts see.
#include "digitizer/subcommandhelpers.h"

namespace {

// One row of the table. Both texts point to string literals, which last as long as the program, so
// rows own nothing and can be handed out by reference.
struct LibraryError
{
  int32_t code;
  const char* name;
  const char* message;
};

// Scripts match these texts: their wording, misspellings included, is kept on purpose.
const LibraryError kLibraryErrors[] = {
  {0, "Success", "Operation completed successfully"},
  {-1, "CommunicationError", "Communication error"},
  {-2, "UnspecifiedError", "Unspecified error"},
  {-3, "InvalidParameter", "Invalid parameter"},
  {-4, "InvalidLinkType", "Invalid Link Type"},
  {-5, "InvalidHandle", "Invalid device handle"},
  {-6, "TooManyDevices", "Maximum number of devices exceeded"},
  {-7, "NotAllowedOnBoardType", "The operation is not allowed on this type of board"},
  {-8, "InterruptLevelNotAllowed", "The interrupt level is not allowed"},
  {-9, "BadEventNumber", "The event number is bad"},
  {-10, "RegistryReadError", "Unable to read the registry"},
  {-12, "RegistryWriteError", "Unable to write into the registry"},
  {-13, "InvalidChannel", "The channel number is invalid"},
  {-14, "ChannelBusy", "The Channel is busy"},
  {-15, "InvalidFPIOMode", "Invalid FPIO Mode"},
  {-16, "WrongAcquisitionMode", "Wrong acquisition mode"},
  {-17, "NotAllowedForModule", "This function is not allowed for this module"},
  {-18, "Timeout", "Communication Timeout"},
  {-19, "InvalidBuffer", "The buffer is invalid"},
  {-20, "EventNotFound", "The event is not found"},
  {-21, "InvalidEvent", "The vent is invalid"},
  {-22, "OutOfMemory", "Out of memory"},
  {-23, "CalibrationFailed", "Unable to calibrate the board"},
  {-24, "OpenFailed", "Unable to open the digitizer"},
  {-25, "AlreadyOpen", "The Digitizer is already open"},
  {-26, "NotReady", "The Digitizer is not ready to operate"},
  {-27, "InterruptNotConfigured", "The Digitizer has not the IRQ configured"},
  {-28, "FlashCorrupted", "The digitizer flash memory is corrupted"},
  {-29, "DPPFirmwareNotSupported", "The digitizer dpp firmware is not supported in this lib version"},
  {-99, "NotYetImplemented", "The function is not yet implemented"},
};

// Kept out of the table so that the search cannot return it for code 0, which matches the Success
// row. Its own code field is only a filler.
const LibraryError kUnknownError = {0, "UnknownError", "Unknown error"};

// Compares codes instead of indexing by them, because the list has gaps: -11 is absent, so -12
// sits at index 11. An unlisted code such as -11 or -30 yields kUnknownError, so callers get a
// usable row for any code.
const LibraryError& findLibraryError(int32_t code)
{
  for (const LibraryError& error : kLibraryErrors) {
    if (error.code == code) {
      return error;
    }
  }
  return kUnknownError;
}

}

// Accepts 0 too, which gives the success message.
std::string libraryErrorText(int32_t code)
{
  return findLibraryError(code).message;
}

// Builds the error and returns it; raising it is left to the caller.
CCommandError libraryFailure(int32_t code)
{
  const LibraryError& error = findLibraryError(code);
  // Passes the caller's code rather than error.code: an unlisted -11 is then reported as -11 with
  // the name UnknownError, where the row would have supplied 0.
  return libraryError(error.message, code, error.name);
}

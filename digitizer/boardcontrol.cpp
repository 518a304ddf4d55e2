// Board sub-commands with handlers of their own: open, close, writeRegister
// and getInfo.
#include "digitizer/digitizer.h"

#include <cstdio>
#include <cstring>
#include "VELKDigitizer.h"
#include "byteorder/littleendian.h"
#include "digitizer/revision.h"
#include "digitizer/subcommandhelpers.h"
#include "tclencap/bytetext.h"
#include "tclencap/handleregistry.h"

namespace {

const char* const kHandleStem = "digitizer";

// Fields of the board information record, at the library's offsets.
struct InfoField
{
  std::size_t offset;
  std::size_t size;
};
const InfoField kModelName = {0, 12};
const InfoField kChannels = {16, 4};
const InfoField kFormFactor = {20, 4};
const InfoField kFamilyCode = {24, 4};
const InfoField kRocRelease = {28, 20};
const InfoField kAmcRelease = {48, 40};
const InfoField kSerial = {88, 4};
const InfoField kRevision = {124, 4};
const InfoField kResolution = {128, 4};

uint32_t infoWord(const unsigned char* record, InfoField field)
{
  return byteorder::readLittleEndian32(record + field.offset);
}

// The text up to its NUL, never reading past the field.
std::string infoText(const unsigned char* record, InfoField field)
{
  const char* p = reinterpret_cast<const char*>(record + field.offset);
  const void* nul = std::memchr(p, 0, field.size);
  return std::string(p, nul ? static_cast<const char*>(nul) - p : field.size);
}

// The same text as a Tcl list element, one character per byte.
CTCLObject infoTextValue(const unsigned char* record, InfoField field)
{
  const std::string text = infoText(record, field);
  return CTCLObject(tclencap::newByteText(text.data(), text.size()));
}

void printInfoLine(const char* label, const std::string& value)
{
  std::printf("%s%s\n", label, value.c_str());
  std::fflush(stdout);
}

void printInfoLine(const char* label, uint32_t value)
{
  printInfoLine(label, std::to_string(value));
}

}

int32_t CDigitizer::lookupConnectionType(const std::string& word) const
{
  return lookupEnum(wordtables::connectionTypes(), word, "Invalid connection type string");
}

// open type link-id ?node? ?vme-address?
int CDigitizer::open(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  int32_t type = lookupConnectionType(static_cast<std::string>(objv[2]));
  int32_t link = getInteger(objv[3], "Link id must be an integer");
  if (connectionTakesNode(type)) {
    checkWordCount(settingrow::between(5, 6), objv.size());
  }
  int32_t node = objv.size() >= 5 ? getInteger(objv[4], "Node must be an integer") : 0;
  int32_t address = objv.size() == 6 ? getInteger(objv[5], "VME Address must be an integer") : 0;
  int32_t handle = 0;
  checkLibraryStatus(VELK_DGTZ_Open(type, link, node, static_cast<uint32_t>(address), &handle));
  interp.setResult(HandleRegistry::instance().addHandle(kHandleNamespace, kHandleStem, handle));
  return TCL_OK;
}

// close handle: the board's interrupt registration is disarmed first; the
// name is released even when the library's close fails; the board's
// correction tables are discarded in any case.
int CDigitizer::close(CTCLInterpreter&, CTCLObjectVector& objv)
{
  int32_t handle = getHandle(objv[2]);
  m_Interrupts.disarmBoard(handle);
  std::string name = getString(objv[2], "Conversion Failed");
  HandleRegistry::instance().removeHandle(kHandleNamespace, name);
  int32_t status = VELK_DGTZ_Close(handle);
  m_Corrections.discard(handle);
  checkLibraryStatus(status);
  return TCL_OK;
}

// writeRegister handle address value: the words are converted before the
// handle is resolved.
int CDigitizer::writeRegister(CTCLInterpreter&, CTCLObjectVector& objv)
{
  int32_t address = getInteger(objv[3], "Register address must be an integer");
  int32_t value = getInteger(objv[4], "Register write value must be an integer");
  int32_t handle = getHandle(objv[2]);
  checkLibraryStatus(VELK_DGTZ_WriteRegister(handle, static_cast<uint32_t>(address),
                                             static_cast<uint32_t>(value)));
  return TCL_OK;
}

// getInfo handle ?-quiet?: prints seven lines (none with -quiet), then
// answers a nine-element list.
int CDigitizer::getInfo(CTCLInterpreter& interp, CTCLObjectVector& objv)
{
  int32_t handle = getHandle(objv[2]);
  const bool quiet = objv.size() == 4;
  const std::string option = quiet ? static_cast<std::string>(objv[3]) : "-quiet";
  if (option != "-quiet") {
    throw wordError("Invalid option " + option + ": it must be -quiet", option, {"-quiet"});
  }
  VELK_DGTZ_BoardInfo_t info;
  checkLibraryStatus(VELK_DGTZ_GetInfo(handle, &info));
  const unsigned char* record = reinterpret_cast<const unsigned char*>(&info);

  if (!quiet) {
    printInfoLine(" Model name: ", infoText(record, kModelName));
    printInfoLine(" channels  : ", infoWord(record, kChannels));
    printInfoLine(" form factor: ", infoWord(record, kFormFactor));
    printInfoLine(" Familiy Code :", infoWord(record, kFamilyCode));
    printInfoLine(" roc fw      : ", infoText(record, kRocRelease));
    printInfoLine(" amc fw      : ", infoText(record, kAmcRelease));
    printInfoLine(" Serno       : ", infoWord(record, kSerial));
  }

  CTCLObject result;
  result.Bind(&interp);
  result += infoTextValue(record, kModelName);
  result += static_cast<int>(infoWord(record, kChannels));
  result += lookupEnumName(wordtables::formFactors(), static_cast<int32_t>(infoWord(record, kFormFactor)),
                           "Unknown form factor code");
  result += lookupEnumName(wordtables::families(), static_cast<int32_t>(infoWord(record, kFamilyCode)),
                           "Unknown device family code code.");
  result += infoTextValue(record, kRocRelease);
  result += infoTextValue(record, kAmcRelease);
  result += static_cast<int>(infoWord(record, kSerial));
  result += static_cast<int>(infoWord(record, kRevision));
  result += static_cast<int>(infoWord(record, kResolution));
  interp.setResult(result);
  return TCL_OK;
}

// Board control and register operations of VELKDigitizer and VELKComm, and
// the table of every operation the simulator runs.
#include <limits>
#include "velksim/model/state.h"

namespace velksim {

namespace {

constexpr size_t kMaxBoards = 64;
// Registers are 32-bit words at 4-byte aligned addresses of a 64 KiB space.
constexpr uint32_t kLastRegister = 0xFFFC;

// Every check comes before the handle is taken, so a refused open changes nothing and leaves the
// caller's handle unwritten.
int32_t openBoard(Call& call)
{
  const Address address{static_cast<int32_t>(call.arg(0).value()), static_cast<int32_t>(call.arg(1).value()),
                        static_cast<int32_t>(call.arg(2).value()), call.word(3)};
  State& state = call.state;
  if (!validLinkType(address.linkType)) {
    return VELK_InvalidLinkType;
  }
  if (address.link < 0 || address.node < 0) {
    return VELK_InvalidParameter;
  }
  for (const auto& entry : state.boards) {
    if (entry.second->address == address) {
      return VELK_AlreadyOpen;
    }
  }
  // Stopping at the largest int32_t keeps the increment below from overflowing. Closing a board
  // makes room for another, but its handle is not handed out again here.
  if (state.boards.size() >= kMaxBoards || state.nextHandle == std::numeric_limits<int32_t>::max()) {
    return VELK_TooManyDevices;
  }
  const int32_t handle = state.nextHandle++;
  auto board = std::make_shared<Board>(handle, address, *state.profile);
  // Set before the board enters the table, since the interrupt code announces changes only when
  // this pointer is set.
  board->changes = &state.changed;
  state.boards.emplace(handle, std::move(board));
  call.arg(4).put(static_cast<uint32_t>(handle));
  return VELK_Success;
}

// Runs under the table's lock: the board leaves the table, and calls that
// found it before (a wait, in another thread) see it closed.
int32_t closeBoard(Call& call)
{
  {
    // The guard's scope ends before the erase, which may drop the last reference to the board and
    // with it this mutex.
    std::lock_guard<std::mutex> guard(call.board->mutex);
    call.board->closed = true;
  }
  call.state.boards.erase(call.handle());
  // Announced after closed is set, so a waiting irqWait wakes and answers VELK_InvalidHandle
  // instead of sleeping until its time-out.
  call.state.changed.announce();
  return VELK_Success;
}

bool validRegister(uint32_t address)
{
  // 0x1002 fails the alignment test, 0xFFFC is the last address accepted, and 0x10000 is out of
  // range.
  return address % 4 == 0 && address <= kLastRegister;
}

int32_t readRegister(Board& board, uint32_t address, uint32_t& value)
{
  if (!validRegister(address)) {
    return VELK_InvalidParameter;
  }
  // A nonzero fault is returned as the call's code before the register is read, and value stays as
  // the caller set it.
  if (const int32_t fault = board.busFault(address)) {
    return fault;
  }
  value = board.busRead(address);
  return VELK_Success;
}

int32_t writeRegister(Call& call)
{
  if (!validRegister(call.word(1))) {
    return VELK_InvalidParameter;
  }
  if (const int32_t fault = call.board->busFault(call.word(1))) {
    return fault;
  }
  call.board->busWrite(call.word(1), call.word(2));
  return VELK_Success;
}

int32_t readOneRegister(Call& call)
{
  uint32_t value = 0;
  int32_t code = readRegister(*call.board, call.word(1), value);
  // On failure the caller's output is left untouched, unlike in readRegisterList, which stores 0.
  if (code == VELK_Success) {
    call.arg(2).put(value);
  }
  return code;
}

// A failed register does not stop the list: each gets its own status, and the result is the first
// failure. With addresses 0x1000, 0x1002 and 0x1004, and no bus faults, the second status and the
// result are VELK_InvalidParameter while the third is still read. A count of 0 succeeds without
// touching the arrays.
int32_t readRegisterList(Call& call)
{
  const int64_t count = call.arg(2).value();
  if (count < 0) {
    return VELK_InvalidParameter;
  }
  const uint32_t* addresses = call.arg(1).pointer<const uint32_t>();
  uint32_t* values = call.arg(3).pointer<uint32_t>();
  int32_t* status = call.arg(4).pointer<int32_t>();
  int32_t result = VELK_Success;
  for (int64_t i = 0; i < count; ++i) {
    values[i] = 0;
    status[i] = readRegister(*call.board, addresses[i], values[i]);
    result = result == VELK_Success ? status[i] : result;
  }
  return result;
}

int32_t getInfo(Call& call)
{
  fillInfoRecord(call.board->info, *call.arg(1).pointer<VELK_DGTZ_BoardInfo_t>());
  return VELK_Success;
}

int32_t resetBoard(Call& call)
{
  call.board->restoreDefaults();
  return VELK_Success;
}

int32_t clearData(Call& call)
{
  // transferData serves injected transfers before produced events, so both are emptied here.
  call.board->transfers.clear();
  clearEvents(*call.board);
  return VELK_Success;
}

// An operation that applies an acquisition step to the call's board.
template <void (*Step)(Board&)> int32_t onBoard(Call& call)
{
  // Step is a template argument, so each acquisition step becomes a handler of its own with the
  // signature the table's other handlers have.
  Step(*call.board);
  return VELK_Success;
}

OperationTable buildOperations()
{
  OperationTable table;
  addBoardOperations(table);
  addSettingOperations(table);
  addInterruptOperations(table);
  addReadoutOperations(table);
  return table;
}

}

void addBoardOperations(OperationTable& table)
{
  // The number is the operation's argument count: openBoard uses arguments 0 to 4, hence 5. Close
  // must not be Target::Board, whose handlers run under the board's own lock, because closeBoard
  // takes that lock itself.
  table.insert({
    {"VELK_DGTZ_Open", {Target::None, 5, openBoard}},
    {"VELK_DGTZ_Close", {Target::BoardOnBus, 1, closeBoard}},
    {"VELK_DGTZ_WriteRegister", {Target::Board, 3, writeRegister}},
    {"VELK_DGTZ_ReadRegister", {Target::Board, 3, readOneRegister}},
    {"VELK_DGTZ_GetInfo", {Target::Board, 2, getInfo}},
    {"VELK_DGTZ_Reset", {Target::Board, 1, resetBoard}},
    {"VELK_DGTZ_ClearData", {Target::Board, 1, clearData}},
    {"VELK_DGTZ_Trigger", {Target::Board, 1, onBoard<softwareTrigger>}},
    {"VELK_DGTZ_StartAcquisition", {Target::Board, 1, onBoard<startAcquisition>}},
    {"VELK_DGTZ_StopAcquisition", {Target::Board, 1, onBoard<stopAcquisition>}},
    {"VELK_Comm_RegRead", {Target::Board, 3, readOneRegister}},
    {"VELK_Comm_RegWrite", {Target::Board, 3, writeRegister}},
    {"VELK_Comm_RegReadList", {Target::Board, 5, readRegisterList}},
  });
}

// The table is built on the first call, which the language makes safe between threads, and is
// const afterwards, so lookups need no lock.
const OperationTable& operations()
{
  // Never destroyed, so that threads still running while the process exits
  // can look it up after static destructors have run.
  static const OperationTable& table = *new OperationTable(buildOperations());
  return table;
}

}

// Control interface of the simulated board model, for tests and the velksim
// Tcl package: reset, the call log, fault injection, board profiles, and
// overrides of every value a board reports. Functions that name a board take
// the library handle; invalid names, handles and values throw
// std::invalid_argument with a message meant for the test author.
#ifndef VELKSIM_CONTROL_H
#define VELKSIM_CONTROL_H

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace velksim {

// One logged library call: its operation name and its arguments as text.
struct LoggedCall {
  std::string operation;
  std::vector<std::string> arguments;
};

// A fault makes an operation return `code` without doing anything, for the
// next `calls` calls, or until it is cleared when `calls` is kUntilCleared.
constexpr int kUntilCleared = -1;
struct Fault {
  std::string operation;
  int32_t code;
  int calls;
};

enum class IndexKind { None, Channel, Group };

// One stored setting: its key, what indexes it, and whether its C type is signed.
struct SettingKey {
  std::string name;
  IndexKind index;
  bool isSigned;
};

// A board information field: a number or a text.
using InfoValue = std::variant<uint32_t, std::string>;

// Closes every board, frees every readout buffer and decoded event, clears
// the log and the faults, and selects the default profile.
void reset();
// Names of every operation the model runs (the names faults accept).
std::vector<std::string> operationNames();

std::vector<LoggedCall> calls();
void clearCalls();

void injectFault(const std::string& operation, int32_t code, int calls = kUntilCleared);
std::vector<Fault> faults();
void clearFault(const std::string& operation);
void clearFaults();

// Profiles: the kind of board that VELK_DGTZ_Open creates.
std::vector<std::string> profileNames();
std::string currentProfile();
void selectProfile(const std::string& name);

// Handles of the open boards, in the order they were opened.
std::vector<int32_t> openBoards();

std::vector<std::string> infoFieldNames();
InfoValue boardInfo(int32_t handle, const std::string& field);
void setBoardInfo(int32_t handle, const std::string& field, const InfoValue& value);

// Settings; index is the channel or group (0 for settings without one).
// Values are those of the setting's C type; a set takes any 32-bit value,
// signed or unsigned, without the range checks of the library.
std::vector<SettingKey> settingKeys();
int64_t boardSetting(int32_t handle, const std::string& key, uint32_t index = 0);
void setBoardSetting(int32_t handle, const std::string& key, uint32_t index, int64_t value);

uint32_t boardRegister(int32_t handle, uint32_t address);
void setBoardRegister(int32_t handle, uint32_t address, uint32_t value);

// Raises count interrupts of the board (for VELK_DGTZ_IRQWait and, at the
// board's configured interrupt level, for VELK_DGTZ_VMEIRQWait).
void raiseInterrupt(int32_t handle, uint32_t count = 1);
// Interrupts of a board raised and not yet taken: by VELK_DGTZ_IRQWait, by
// VELK_DGTZ_VMEIRQWait, and by the acknowledge cycle VELK_DGTZ_VMEIack.
struct PendingCounts {
  uint32_t irqWait;
  uint32_t vmeIrqWait;
  uint32_t vmeIack;
};
PendingCounts pendingInterrupts(int32_t handle);
// Queues bytes as the data of the board's next VELK_DGTZ_TransferData.
void injectData(int32_t handle, std::vector<unsigned char> bytes);

// What a board's inputs see: pulses arriving at a rate on the external
// trigger input and on every channel, and each channel's noise. Channels
// differ as a detector's do: each has its own amplitude, baseline offset and
// noise (fixed by the seed) and its own timing jitter from pulse to pulse.
// Lengths are in samples, levels in ADC counts.
enum class PulseShape { None, Exponential, Gaussian };
struct Signal {
  PulseShape shape = PulseShape::Exponential;
  // Peak height above the baseline; negative for negative pulses.
  double amplitude = 1000.0;
  // From the trigger point to the onset (exponential) or centre (gaussian).
  double delay = 0.0;
  double rise = 2.0;   // exponential: time constant of the rising edge
  double decay = 20.0; // exponential: time constant of the tail
  double width = 5.0;  // gaussian: standard deviation
  double noise = 2.0;  // standard deviation of the gaussian noise
  double rate = 0.0;   // pulses per second on the inputs; 0 for none
  uint64_t seed = 1;   // fixes the channels' own values, the noise and start cells
  bool triggerChannel = false; // xx316 groups carry their trigger channel
  // How far channels stray from the values above, each by its own factor
  // u between -1 and 1 drawn from the seed: amplitude times
  // (1 + amplitudeSpread u), baseline plus baselineSpread u counts, noise
  // times (1 + noiseSpread u). Spreads of 0 make every channel alike.
  double amplitudeSpread = 0.2;
  double baselineSpread = 40.0;
  double noiseSpread = 0.5;
  // Standard deviation, in samples, of each channel's pulse time from event
  // to event.
  double jitter = 0.3;
};
Signal boardSignal(int32_t handle);
void setBoardSignal(int32_t handle, const Signal& signal);

// What one channel of a board records at its settings of now: its pulse
// height, its baseline (the DC offset's level plus its own offset) and its
// noise, in counts.
struct ChannelLevels {
  double amplitude;
  double baseline;
  double noise;
};
ChannelLevels channelLevels(int32_t handle, uint32_t channel);

// Pulses the board has sent to its trigger output since its run started.
uint64_t triggerOutCount(int32_t handle);

// Events the board produced that no transfer has taken yet; each queued
// injection counts as one.
uint32_t eventsReady(int32_t handle);
// Moves the clock of the simulated boards forward (the free-running
// triggers and time tags follow it).
void advanceClock(std::chrono::milliseconds step);

// Read buffers and decoded events handed out and not given back yet, and
// how many were handed out since the control reset.
struct ReadoutCounts {
  uint64_t buffers;
  uint64_t events;
  uint64_t buffersHandedOut;
  uint64_t eventsHandedOut;
};
ReadoutCounts readoutCounts();

// The calibration flash of an xx316 board: group 0 to 3, page 0 to 4095,
// 264 bytes a page.
std::vector<unsigned char> flashPage(int32_t handle, uint32_t group, uint32_t page);
void setFlashPage(int32_t handle, uint32_t group, uint32_t page, const std::vector<unsigned char>& bytes);
// The hold on a group's flash status bit 2 (busy): -1 holds it until
// released, 0 releases it, n > 0 holds it for the next n status reads.
constexpr int64_t kFlashHoldForever = -1;
int64_t flashHold(int32_t handle, uint32_t group);
void setFlashHold(int32_t handle, uint32_t group, int64_t reads);
// The code every register read and write on a group's flash window fails
// with (either library; the call then does nothing); 0 for none.
int32_t flashFault(int32_t handle, uint32_t group);
void setFlashFault(int32_t handle, uint32_t group, int32_t code);

}

#endif

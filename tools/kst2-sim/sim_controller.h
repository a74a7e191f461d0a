#pragma once

#include "tools/kst2-sim/engine_model.h"
#include "tools/kst2-sim/sim_registers.h"
#include "tools/kst2-sim/state_file.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;

// Modbus exception codes the controller answers with.
enum class ModbusException : std::uint8_t {
    none = 0,
    illegalFunction = 1,
    illegalDataAddress = 2,
    illegalDataValue = 3,
    slaveDeviceFailure = 4,
};

enum class CalibrationOutcome { succeeds, fails };

struct ControllerConfig {
    int firmware = 720;
    int slaveAddress = 1;
    EngineProgram engine = EngineProgram::cycle;
    CalibrationOutcome calibration = CalibrationOutcome::succeeds;
    std::string stateFile; // empty: the save command commits to nowhere
    int droppedWritesTo = 0; // writes to this reference are acknowledged and not kept; 0: none
};

enum class NoticeKind {
    info,  // shown with --trace
    error, // always shown
};

struct ControllerNotice {
    NoticeKind kind;
    std::string text;
};

// O2 module status codes the calibration reports in o2_module_status.
inline constexpr int o2StatusInitialization = 1;
inline constexpr int o2StatusCalibrationFailed = 32;

// The simulated KST2: its registers, the engine behind the live ones, the save command, the
// free-air calibration and the slave address it answers to. Time is passed in, never read,
// so that tests decide what moment they look at.
class SimController {
public:
    SimController(const ControllerConfig& config, SimTime start);

    // Replaces the factory settings by the ones last committed to the state file, if any.
    // A corrupt file leaves the factory settings in place; the result says why.
    [[nodiscard]] SettingsLoadResult restoreCommittedSettings();

    // The address the controller answers to: modbus_address as last set to 1..247.
    [[nodiscard]] int slaveAddress() const { return slaveAddress_; }
    void setSlaveAddress(int address);

    // Register images of first .. first + out.size() - 1 at this moment. The caller has
    // checked that the references are held.
    void readRegisters(int first, std::span<std::uint16_t> out, SimTime now);

    // Stores the values, then carries out the commands among them (save, calibration start,
    // address change). slaveDeviceFailure when a commit could not be written.
    [[nodiscard]] ModbusException writeRegisters(int first, std::span<const std::uint16_t> values, SimTime now);

    // Messages about commits and calibrations since the last call.
    [[nodiscard]] std::vector<ControllerNotice> takeNotices();

    [[nodiscard]] const RegisterBank& registers() const { return bank_; }

private:
    void refreshLive(SimTime now);
    void finishCalibrationIfDue(SimTime now);
    [[nodiscard]] EngineSettings engineSettings() const;
    [[nodiscard]] ModbusException commitSettings();
    void startCalibration(SimTime now);

    enum class CalibrationState { idle, running, failed };

    ControllerConfig config_;
    SimTime start_;
    RegisterBank bank_;
    int slaveAddress_ = 1;
    CalibrationState calibration_ = CalibrationState::idle;
    SimTime calibrationEnd_{};
    std::vector<ControllerNotice> notices_;
};

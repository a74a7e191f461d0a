/*
 * Simulates the controller on top of a RegisterBank. The constructor loads the factory settings,
 * the firmware version and the slave address. Every read first refreshes the live block from the
 * engine model at the moment passed in. A write stores its whole block, then acts on any address
 * change, calibration start or save command it carries; a save writes the bank to the state file.
 * A running calibration ends lazily at the first read or write after its end time. Commits and
 * calibrations queue notices, which takeNotices hands over and clears.
 */
#include "tools/kst2-sim/sim_controller.h"

#include "comm/register_catalogue.h"

#include <algorithm>
#include <utility>

namespace {

// Slave addresses outside this range are ignored, whether they come from setSlaveAddress, a
// restored state file or a write to modbus_address.
constexpr int firstValidAddress = 1;
constexpr int lastValidAddress = 247;

[[nodiscard]] bool isValidAddress(int address) { return address >= firstValidAddress && address <= lastValidAddress; }

} // namespace

SimController::SimController(const ControllerConfig& config, SimTime start) : config_(config), start_(start)
{
    // Defaults go in first, so the firmware version and address written next are not overwritten.
    // If the configured address is out of range, slaveAddress_ stays at 1. The closing refreshLive
    // fills the live block before any read arrives.
    const StoredSettings defaults = defaultSettings(config.firmware, config.slaveAddress);
    applySettings(bank_, defaults);
    bank_.set(firmwareVersionRef, config.firmware);
    setSlaveAddress(config.slaveAddress);
    refreshLive(start);
}

SettingsLoadResult SimController::restoreCommittedSettings()
{
    // With no state file, the default result is returned and the factory settings stay in place.
    if (config_.stateFile.empty())
        return {};
    SettingsLoadResult result = loadSettingsFile(config_.stateFile);
    if (result.status == SettingsLoadStatus::loaded) {
        applySettings(bank_, result.settings);
        // The answering address follows the restored modbus_address only when it is in range;
        // otherwise the previous address is kept.
        const int address = bank_.value(modbusAddressRef);
        if (isValidAddress(address))
            slaveAddress_ = address;
    }
    return result;
}

void SimController::setSlaveAddress(int address)
{
    if (!isValidAddress(address))
        return;
    slaveAddress_ = address;
    bank_.set(modbusAddressRef, address);
}

void SimController::readRegisters(int first, std::span<std::uint16_t> out, SimTime now)
{
    // Live values are recomputed at this moment, so two reads at different times can differ even
    // with no write in between.
    refreshLive(now);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = bank_.raw(first + static_cast<int>(i));
}

ModbusException SimController::writeRegisters(int first, std::span<const std::uint16_t> values, SimTime now)
{
    // Finishing a due calibration before storing matters because finishing resets doSensorCal to
    // 0. Done after the store, that reset could wipe a start command carried by this very block.
    finishCalibrationIfDue(now);
    // A write to droppedWritesTo is skipped here, but the command loop below reads the request's
    // own values. A dropped save or calibration command therefore still acts.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (first + static_cast<int>(i) != config_.droppedWritesTo)
            bank_.set(first + static_cast<int>(i), values[i]);

    // Commands act after the whole block is stored, so a block that carries the commit
    // commits its own values too.
    ModbusException result = ModbusException::none;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int reference = first + static_cast<int>(i);
        const int value = values[i];
        if (reference == modbusAddressRef && isValidAddress(value))
            slaveAddress_ = value;
        if (reference == doSensorCalRef && value == sensorCalStartValue)
            startCalibration(now);
        if (reference == saveDataCommandRef && value == saveDataCommitValue)
            result = std::max(result, commitSettings());
    }
    return result;
}

std::vector<ControllerNotice> SimController::takeNotices() { return std::exchange(notices_, {}); }

void SimController::refreshLive(SimTime now)
{
    finishCalibrationIfDue(now);
    // Elapsed time is clamped at zero when now precedes start. For example, 90.7 s gives 90 in
    // live_first, which wraps every 65536 s because of the mask.
    const double seconds = std::max(0.0, std::chrono::duration<double>(now - start_).count());
    const EngineReadings r = engineReadings(seconds, config_.engine, engineSettings());

    // The simulator's uptime: a master reads this register only to keep the line busy.
    bank_.set(registerRef("live_first"), static_cast<int>(seconds) & 0xFFFF);
    bank_.set(registerRef("engine_phase"), static_cast<int>(r.phase));
    bank_.set(registerRef("o2_feedback"), r.o2Feedback);
    bank_.set(registerRef("pressure_feedback"), r.pressureFeedback);
    bank_.set(registerRef("pressure_set_point"), r.pressureSetPoint);
    bank_.set(registerRef("actuator_output"), r.actuatorOutput);
    bank_.set(registerRef("warm_up_timer"), r.warmUpTimer);
    bank_.set(registerRef("mode"), r.mode);
    bank_.set(registerRef("o2_sp_trim"), r.o2SetPointTrim);
    // Both places a controller generation keeps its O2 set-point, whatever the firmware.
    bank_.set(registerRef("o2_set_point_605"), r.o2SetPoint);
    bank_.set(registerRef("o2_set_point_466"), r.o2SetPoint);
    bank_.set(registerRef("governor_output"), r.governorOutput);
    bank_.set(registerRef("engine_speed"), r.engineSpeed);
    bank_.set(registerRef("live_54"), r.speedSetPoint);
    bank_.set(registerRef("ic_speed"), r.icSpeed);
    bank_.set(registerRef("adc_speed"), r.adcSpeed);
    bank_.set(registerRef("pickup_status"), r.pickupStatus);
    bank_.set(registerRef("speed_source"), r.speedSource);
    bank_.set(registerRef("manifold_pressure"), r.manifoldPressure);
    bank_.set(registerRef("engine_load"), r.engineLoad);

    // A calibration owns the O2 module status while it runs; a failed one stays reported
    // until the next calibration starts.
    int status = r.o2ModuleStatus;
    // Precedence: a running calibration reports initialization, a failed one reports calibration
    // failure, and otherwise the engine model's status is shown.
    if (calibration_ == CalibrationState::running)
        status = o2StatusInitialization;
    else if (calibration_ == CalibrationState::failed)
        status = o2StatusCalibrationFailed;
    bank_.set(registerRef("o2_module_status"), status);
    bank_.set(registerRef("o2_secondary_status"), 0);
}

void SimController::finishCalibrationIfDue(SimTime now)
{
    if (calibration_ != CalibrationState::running || now < calibrationEnd_)
        return;
    // Success or failure comes from the configuration, not from any register. Clearing doSensorCal
    // marks the command as done.
    const bool failed = config_.calibration == CalibrationOutcome::fails;
    calibration_ = failed ? CalibrationState::failed : CalibrationState::idle;
    bank_.set(doSensorCalRef, 0);
    notices_.push_back({NoticeKind::info, failed ? "free-air calibration failed" : "free-air calibration done"});
}

EngineSettings SimController::engineSettings() const
{
    EngineSettings s;
    // Values are read as signed 16-bit, straight from the bank, so uncommitted writes already
    // steer the engine model.
    s.o2SetPoint = bank_.value(registerRef("o2_sp"));
    s.defaultPressure = bank_.value(registerRef("default_pressure"));
    s.maxPressure = bank_.value(registerRef("max_pressure"));
    s.minPressure = bank_.value(registerRef("min_pressure"));
    s.warmupSeconds = bank_.value(registerRef("warmup_timer_start"));
    s.requestedSpeed = bank_.value(registerRef("requested_speed"));
    s.governorFullScale = bank_.value(registerRef("max_gov_limit"));
    s.scheduleEnabled = bank_.value(manScheduleEnableRef) != 0;
    for (int point = 0; point < manifoldPointsBlock.count; ++point) {
        s.manifoldPoints[static_cast<std::size_t>(point)] = bank_.value(manifoldPointsBlock.first + point);
        s.o2Points[static_cast<std::size_t>(point)] = bank_.value(o2PointsBlock.first + point);
    }
    return s;
}

ModbusException SimController::commitSettings()
{
    // The command is cleared whether or not the save succeeds, so a master must write the commit
    // value again after a failed commit.
    bank_.set(saveDataCommandRef, 0); // the command is consumed
    if (config_.stateFile.empty()) {
        notices_.push_back({NoticeKind::info, "settings committed (no --state file: kept until exit)"});
        return ModbusException::none;
    }
    if (auto error = saveSettingsFile(config_.stateFile, bank_)) {
        notices_.push_back({NoticeKind::error, "settings not committed: " + error->message});
        return ModbusException::slaveDeviceFailure;
    }
    notices_.push_back({NoticeKind::info, "settings committed to " + config_.stateFile});
    return ModbusException::none;
}

void SimController::startCalibration(SimTime now)
{
    // A negative timer counts as 0, and the calibration then ends at the next read or write. With
    // the default of 60, it ends 60 s after the start command.
    const int seconds = std::max<int>(0, bank_.value(registerRef("cal_timer_start")));
    calibration_ = CalibrationState::running;
    calibrationEnd_ = now + std::chrono::seconds(seconds);
    notices_.push_back({NoticeKind::info, "free-air calibration started for " + std::to_string(seconds) + " s"});
}

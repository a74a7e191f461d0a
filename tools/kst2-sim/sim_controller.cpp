#include "tools/kst2-sim/sim_controller.h"

#include "comm/register_map.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int firstValidAddress = 1;
constexpr int lastValidAddress = 247;

[[nodiscard]] bool isValidAddress(int address) { return address >= firstValidAddress && address <= lastValidAddress; }

} // namespace

SimController::SimController(const ControllerConfig& config, SimTime start) : config_(config), start_(start)
{
    const SettingsTable defaults = defaultSettings(config.firmware, config.slaveAddress);
    applySettings(bank_, defaults);
    bank_.set(firmwareVersionRef, config.firmware);
    setSlaveAddress(config.slaveAddress);
    refreshLive(start);
}

SettingsLoadResult SimController::restoreCommittedSettings()
{
    if (config_.stateFile.empty())
        return {};
    SettingsLoadResult result = loadSettingsFile(config_.stateFile);
    if (result.status == SettingsLoadStatus::loaded) {
        applySettings(bank_, result.settings);
        const int address = bank_.value(settingRef::modbusAddress);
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
    bank_.set(settingRef::modbusAddress, address);
}

void SimController::readRegisters(int first, std::span<std::uint16_t> out, SimTime now)
{
    refreshLive(now);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = bank_.raw(first + static_cast<int>(i));
}

ModbusException SimController::writeRegisters(int first, std::span<const std::uint16_t> values, SimTime now)
{
    finishCalibrationIfDue(now);
    for (std::size_t i = 0; i < values.size(); ++i)
        bank_.set(first + static_cast<int>(i), values[i]);

    // Commands act after the whole block is stored, so a block that carries the commit
    // commits its own values too.
    ModbusException result = ModbusException::none;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int reference = first + static_cast<int>(i);
        const int value = values[i];
        if (reference == settingRef::modbusAddress && isValidAddress(value))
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
    const double seconds = std::max(0.0, std::chrono::duration<double>(now - start_).count());
    const EngineReadings r = engineReadings(seconds, config_.engine, engineSettings());

    bank_.set(liveRef::uptimeSeconds, static_cast<int>(seconds) & 0xFFFF);
    bank_.set(liveRef::enginePhase, static_cast<int>(r.phase));
    bank_.set(liveRef::o2Feedback, r.o2Feedback);
    bank_.set(liveRef::pressureFeedback, r.pressureFeedback);
    bank_.set(liveRef::pressureSetPoint, r.pressureSetPoint);
    bank_.set(liveRef::actuatorOutput, r.actuatorOutput);
    bank_.set(liveRef::warmUpTimer, r.warmUpTimer);
    bank_.set(liveRef::mode, r.mode);
    bank_.set(liveRef::o2SetPointTrim, r.o2SetPointTrim);
    bank_.set(liveRef::o2SetPoint, r.o2SetPoint);
    bank_.set(liveRef::o2SetPointMirror, r.o2SetPoint);
    bank_.set(liveRef::governorOutput, r.governorOutput);
    bank_.set(liveRef::engineSpeed, r.engineSpeed);
    bank_.set(liveRef::speedSetPoint, r.speedSetPoint);
    bank_.set(liveRef::icSpeed, r.icSpeed);
    bank_.set(liveRef::adcSpeed, r.adcSpeed);
    bank_.set(liveRef::pickupStatus, r.pickupStatus);
    bank_.set(liveRef::speedSource, r.speedSource);
    bank_.set(liveRef::manifoldPressure, r.manifoldPressure);
    bank_.set(liveRef::engineLoad, r.engineLoad);

    // A calibration owns the O2 module status while it runs; a failed one stays reported
    // until the next calibration starts.
    int status = r.o2ModuleStatus;
    if (calibration_ == CalibrationState::running)
        status = o2StatusInitialization;
    else if (calibration_ == CalibrationState::failed)
        status = o2StatusCalibrationFailed;
    bank_.set(liveRef::o2ModuleStatus, status);
    bank_.set(liveRef::o2SecondaryStatus, 0);
}

void SimController::finishCalibrationIfDue(SimTime now)
{
    if (calibration_ != CalibrationState::running || now < calibrationEnd_)
        return;
    const bool failed = config_.calibration == CalibrationOutcome::fails;
    calibration_ = failed ? CalibrationState::failed : CalibrationState::idle;
    bank_.set(doSensorCalRef, 0);
    notices_.push_back({NoticeKind::info, failed ? "free-air calibration failed" : "free-air calibration done"});
}

EngineSettings SimController::engineSettings() const
{
    EngineSettings s;
    s.o2SetPoint = bank_.value(settingRef::o2Sp);
    s.defaultPressure = bank_.value(settingRef::defaultPressure);
    s.maxPressure = bank_.value(settingRef::maxPressure);
    s.minPressure = bank_.value(settingRef::minPressure);
    s.warmupSeconds = bank_.value(settingRef::warmupTimerStart);
    s.requestedSpeed = bank_.value(settingRef::requestedSpeed);
    s.governorFullScale = bank_.value(settingRef::maxGovLimit);
    s.scheduleEnabled = bank_.value(manScheduleEnableRef) != 0;
    for (int point = 0; point < settingRef::schedulePoints; ++point) {
        s.manifoldPoints[static_cast<std::size_t>(point)] = bank_.value(settingRef::manpress0 + point);
        s.o2Points[static_cast<std::size_t>(point)] = bank_.value(settingRef::o2Sp0 + point);
    }
    return s;
}

ModbusException SimController::commitSettings()
{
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
    const int seconds = std::max<int>(0, bank_.value(settingRef::calTimerStart));
    calibration_ = CalibrationState::running;
    calibrationEnd_ = now + std::chrono::seconds(seconds);
    notices_.push_back({NoticeKind::info, "free-air calibration started for " + std::to_string(seconds) + " s"});
}

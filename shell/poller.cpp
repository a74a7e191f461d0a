// The reads of the live link and what is decoded from them.

#include "shell/poller.h"

#include "comm/firmware_gates.h"
#include "comm/register_catalogue.h"
#include "settings/field_values.h"

#include <array>

// Holds references to the Modbus master and to the scale, whose afrDivisor and stoichFactor the
// poller writes.
Poller::Poller(MbusRtuMasterProtocol& master, ControllerAfrScale& scale) : master_(master), scale_(scale)
{
    // O2 module status reads -1 ("Off") until a poll has read it once.
    registers_.set(liveRegister::o2ModuleStatus, -1);
}

// Reads a block into the poll's registers; they change only when the read succeeds.
ModbusResult Poller::readBlock(unsigned deviceId, const PollBlock& block)
{
    // Sixteen slots: a block's count must fit them, since the read writes count values here.
    std::array<std::int16_t, 16> values{};
    const ModbusResult result =
        master_.readHoldingRegisters(static_cast<int>(deviceId), block.first, values.data(), block.count);
    if (result == MB_SUCCESS)
        registers_.store(block.first, values.data(), block.count);
    return result;
}

FirmwareRead Poller::readFirmwareVersion(unsigned deviceId)
{
    // After a failed read, the version is the register's last stored value, which is 0 before any
    // read has set it.
    const ModbusResult result = readBlock(deviceId, pollBlocks[firmwareBlock]);
    return {result, registers_[liveRegister::firmwareVersion]};
}

void Poller::readStoichFactor(unsigned deviceId)
{
    // The span runs from cal_timer_start to afr_factor; the factor sits at its register's offset
    // from the span's first.
    constexpr RegisterBlock calibration = registerSpan("cal_timer_start", "afr_factor");
    std::int16_t values[calibration.count];
    const ModbusResult result =
        master_.readHoldingRegisters(static_cast<int>(deviceId), calibration.first, values, calibration.count);
    // Start-up reads it once; a failed read keeps the usual factor.
    if (result == MB_SUCCESS)
        scale_.stoichFactor =
            static_cast<std::int16_t>(stoichFactorFor(values[registerRef("afr_factor") - calibration.first]));
}

PollResult Poller::poll(unsigned deviceId, std::int16_t firmwareVersion)
{
    // The poll starts as complete, with the version passed in; reading the firmware block can
    // change that version for the blocks after it.
    PollResult polled{true, firmwareVersion};
    for (const PollBlock& block : pollBlocks) {
        if (!block.isReadOn(polled.firmwareVersion))
            continue;
        const ModbusResult result = readBlock(deviceId, block);
        // Only a failed read of a deciding block clears complete; a block skipped for its version
        // never does.
        polled.complete = polled.complete && (result == MB_SUCCESS || !block.decides);
        // The blocks after it follow the version just read.
        if (block.first == liveRegister::firmwareVersion) {
            polled.firmwareVersion = registers_[liveRegister::firmwareVersion];
            // The divisor follows the version last stored, which a failed read of this block
            // leaves unchanged.
            scale_.afrDivisor = afrDivisorFor(polled.firmwareVersion);
        }
    }
    // Every poll, complete or not, decodes the stored registers and pushes one set of live values
    // into the rings.
    decode(polled.firmwareVersion);
    rings_.push(live_);
    return polled;
}

void Poller::average() { rings_.average(live_, scale_.stoichFactor, scale_.afrDivisor); }

void Poller::decode(int version)
{
    namespace reg = liveRegister;
    const PollRegisters& r = registers_;
    // The exact version o2SetPointAt47 is tested first and takes its own register; from dither on
    // the 605 register is used, and below that o2_sp.
    live_.o2SetPointRaw = version == firmware::o2SetPointAt47 ? r[reg::o2SetPointOf466]
                          : version >= firmware::dither       ? r[reg::o2SetPointFrom605]
                                                              : r[reg::o2SetPoint];
    live_.o2FeedbackRaw = r[reg::o2Feedback];
    live_.pressureFeedback = r[reg::pressureFeedback];
    live_.actuatorOutput = r[reg::actuatorOutput];
    live_.mode = r[reg::mode];
    // Older firmware shows the default pressure as the set-point outside A/F control.
    live_.pressureSetPoint =
        version >= firmware::altStartPressure || live_.mode == 2 ? r[reg::pressureSetPoint] : r[reg::defaultPressure];
    side_.warmUpTimer = r[reg::warmUpTimer];
    // Fields gated by a later version are not assigned on older firmware and keep whatever they
    // held.
    if (version >= firmware::statusBlocks) {
        live_.o2ModuleStatus = r[reg::o2ModuleStatus];
        live_.engineSpeed = r[reg::engineSpeed];
        live_.register54 = r[reg::register54];
        live_.governorOutput = r[reg::governorOutput];
        side_.o2SpTrim = r[reg::o2SpTrim];
        side_.governorFullScale = r[reg::governorFullScale];
    }
    if (version >= firmware::pickupSensor)
        side_.pickupStatus = r[reg::pickupStatus];
    if (version >= firmware::speedSources) {
        side_.icSpeed = r[reg::icSpeed];
        side_.adcSpeed = r[reg::adcSpeed];
        side_.speedSource = r[reg::speedSource];
    }
    if (version >= firmware::dynamicSchedule)
        side_.manifoldPressure = r[reg::manifoldPressure];
}

// Playback replaces the live values whole with the record's, and setAverages writes straight into
// the rings; nothing else of the poller is touched.
void PlaybackFeed::show(const LogRecord& record) { poller_->live_ = liveValuesOf(record); }

void PlaybackFeed::setAverages(double afrAverage, double speedAverage)
{
    poller_->rings_.setAverages(afrAverage, speedAverage);
}

/*
 * Implements the upload, diff and restore-points commands, plus the O2 scale that unit display
 * needs. Upload reads the firmware version and then the settings image. It writes the file and
 * then an origin sidecar beside it, both atomically. Diff takes the file through
 * takeFileForController and prints each difference raw or in dialog units. Restore-points reads
 * the valve's serial number and lists the restore points kept for it.
 */
#include "tools/kst2ctl/settings_commands.h"

#include "files/atomic_file.h"
#include "settings/field_values.h"
#include "settings/restore_point.h"

#include <cstdio>
#include <string>

AfrScale afrScaleOf(const FileForController& taken)
{
    // A missing afr_factor register passes 0 to stoichFactorFor; the divisor depends only on the
    // firmware version.
    return {stoichFactorFor(imageValue(taken.image, registerRef("afr_factor")).value_or(0)),
            afrDivisorFor(taken.firmwareVersion)};
}

namespace {

// '<ref> <name> <controller> <file>[ <unit>] (<label>)' where a dialog shows the register,
// else as plain diff prints it.
void printDifferencesInUnits(const FileForController& taken, const std::vector<SettingsDifference>& differences)
{
    const AfrScale scale = afrScaleOf(taken);
    for (const SettingsDifference& difference : differences) {
        // A register no dialog of this version shows falls back to the raw line, one difference at
        // a time.
        const SettingsField* field = dialogFieldShowing(difference.reference, taken.firmwareVersion);
        if (field == nullptr) {
            printDifferences({difference});
            continue;
        }
        const std::string_view unit = unitOf(field->format);
        std::printf("%d %.*s %s %s%.*s (%.*s)\n", difference.reference, static_cast<int>(difference.name.size()),
                    difference.name.data(), showRegister(field->format, difference.controller, scale).c_str(),
                    showRegister(field->format, difference.file, scale).c_str(), static_cast<int>(unit.size()),
                    unit.data(), static_cast<int>(field->label.size()), field->label.data());
    }
}

} // namespace

int runUpload(Controller& controller, std::string_view path)
{
    const std::optional<int> firmwareVersion = readFirmwareVersion(controller);
    // readFirmwareVersion has already reported the failure; only the exit code is left.
    if (!firmwareVersion)
        return exitModbusFailure;
    const SettingsUpload upload = uploadSettings(controller.master(), controller.slave(), *firmwareVersion);
    if (!upload.succeeded())
        return controller.reportFailure("read " + blockName(upload.failedRead), upload.result);
    // The settings file goes first. If the sidecar then fails, the settings file stays written and
    // the error names the sidecar path.
    if (const std::string error = writeFileAtomically(std::string(path), formatSettingsFile(upload.image));
        !error.empty())
        return reportFileFailure(path, error);
    // Where the settings come from goes beside them, as Corvane's upload keeps it: a download
    // then knows a file of another valve.
    const SettingsOrigin origin{
        *firmwareVersion, imageSerialNumber(upload.image), formatTimestamp(localTimestampNow()), {}, {}};
    const std::string sidecar = sidecarPath(std::string(path));
    if (const std::string error = writeFileAtomically(sidecar, formatSettingsOrigin(origin)); !error.empty())
        return reportFileFailure(sidecar, error);
    return exitSuccess;
}

int runDiff(Controller& controller, std::string_view path, const FileText& file, bool units)
{
    const std::optional<FileForController> taken = takeFileForController(controller, path, file);
    if (!taken)
        return exitFileFailure;
    // Values this version does not take are only told on stderr, and diff still exits
    // successfully. Any differences found do not change the exit code either.
    if (!taken->leftOut.empty())
        std::fprintf(stderr, "kst2ctl: %s: %s\n", printable(path).c_str(), taken->leftOut.c_str());
    // The controller's image comes first, so each line shows the controller value before the file
    // value.
    const std::vector<SettingsDifference> differences = settingsDifferences(taken->image, taken->values);
    if (units)
        printDifferencesInUnits(*taken, differences);
    else
        printDifferences(differences);
    return exitSuccess;
}

int runRestorePoints(Controller& controller)
{
    std::int16_t serialNumber = 0;
    if (const ModbusResult result =
            controller.master().readHoldingRegisters(controller.slave(), serialNumberRef, &serialNumber, 1);
        result != MB_SUCCESS)
        return controller.reportFailure("read " + std::to_string(serialNumberRef), result);
    // Same unsigned reading as the firmware version, so a serial above 32767 is not shown
    // negative.
    const int serial = static_cast<std::uint16_t>(serialNumber);
    const std::string folder = restorePointFolder();
    const std::vector<RestorePoint> points = listRestorePoints(folder, serial);
    // No restore points is said on stderr but still exits successfully.
    if (points.empty())
        std::fprintf(stderr, "kst2ctl: no restore points of serial number %d in %s\n", serial,
                     printable(folder).c_str());
    // A sidecar is a file from outside: what it says reaches the terminal escaped.
    for (const RestorePoint& point : points)
        std::printf("%s %s %s\n", point.origin.time.empty() ? "-" : printable(point.origin.time).c_str(),
                    point.origin.trigger.empty() ? "-" : printable(point.origin.trigger).c_str(),
                    printable(point.path).c_str());
    // A failed flush (stdout closed or full) is the only failure once the serial was read.
    return std::fflush(stdout) == 0 ? exitSuccess : exitFileFailure;
}

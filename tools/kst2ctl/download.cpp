// kst2ctl download: a settings file into the controller with the care the GUI takes. What
// would change is shown first; a file that would force an input, that comes from another valve
// or that holds more than the controller takes is refused unless the technician says --yes; the controller's settings are kept as a
// restore point before the first write, so that a download can always be taken back.

#include "settings/restore_point.h"
#include "tools/kst2ctl/settings_commands.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view restorePointTrigger = "kst2ctl download";

// Why the download needs --yes, one reason a line; empty when it does not.
std::vector<std::string> reasonsToAsk(const FileForController& taken, const SettingsValues& values,
                                      const std::optional<SettingsOrigin>& origin)
{
    std::vector<std::string> reasons;
    std::string forced;
    for (const int reference : forcedInputRefs) {
        const std::optional<std::int16_t> value = imageValue(values, reference);
        if (value && *value != 0)
            forced += (forced.empty() ? "" : ", ") + std::string(registerNameForReference(reference)) + " " +
                      std::to_string(*value);
    }
    if (!forced.empty())
        reasons.push_back("the file forces an input (" + forced + ")");
    if (taken.valuesLeftOut > 0)
        reasons.push_back("the file holds " + std::to_string(taken.valuesLeftOut) +
                          (taken.valuesLeftOut == 1 ? " value" : " values") + " more than a controller of version " +
                          versionText(taken.firmwareVersion) + " takes, left out");
    // A sidecar that says nothing of the valve or the version (0) is no reason to ask.
    if (origin) {
        const int serialNumber = imageSerialNumber(taken.image);
        if (origin->serialNumber != 0 && origin->serialNumber != serialNumber)
            reasons.push_back("the file comes from the valve with serial number " +
                              std::to_string(origin->serialNumber) + ", this one is " + std::to_string(serialNumber));
        if (origin->firmwareVersion != 0 && origin->firmwareVersion != taken.firmwareVersion)
            reasons.push_back("the file comes from a controller of version " + versionText(origin->firmwareVersion) +
                              ", this one is " + versionText(taken.firmwareVersion));
    }
    return reasons;
}

// Keeps the controller's image as the GUI does before its first write; false once the reason
// it could not is reported.
bool keepRestorePoint(const FileForController& taken)
{
    const Timestamp time = localTimestampNow();
    const SettingsOrigin origin{taken.firmwareVersion,
                                imageSerialNumber(taken.image),
                                formatTimestamp(time),
                                std::string(restorePointTrigger),
                                {}};
    const SavedRestorePoint saved = saveRestorePoint(restorePointFolder(), taken.image, origin, time);
    if (saved.path.empty()) {
        std::fprintf(stderr,
                     "kst2ctl: no restore point could be kept, nothing written (--no-restore-point downloads "
                     "without one): %s\n",
                     printable(saved.error).c_str());
        return false;
    }
    std::printf("Restore point: %s\n", printable(saved.path).c_str());
    if (saved.removed > 0)
        std::printf("The %d oldest restore points of this valve were removed: the newest %d are kept.\n", saved.removed,
                    restorePointsKept);
    return true;
}

} // namespace

int runDownload(Controller& controller, std::string_view path, const FileText& file, const CommandFlags& flags)
{
    const std::optional<FileForController> taken = takeFileForController(controller, path, file);
    if (!taken)
        return exitFileFailure;
    SettingsValues values = taken->values;
    const KeptRegisters kept = keepImageRegisters(taken->image, values);

    // What the download changes: neither the registers the valve keeps as its own nor the values
    // the plan does not write (a zero that stands for "not set") are among them.
    const std::vector<RegisterWrite> writes = settingsDownloadWrites(taken->firmwareVersion, values);
    const std::vector<SettingsDifference> differences =
        settingsDifferences(taken->image, imageAfterWrites(taken->image, writes));
    printDifferences(differences);
    // The valve's identity is its own, whatever the file holds: say where the file differed.
    for (const KeptRegister& identity : kept.differing) {
        if (identity.reference != serialNumberRef && identity.reference != modbusAddressRef)
            continue;
        const std::string_view name = registerNameForReference(identity.reference);
        std::fprintf(stderr, "kst2ctl: kept the controller's %.*s %d (the file has %d)\n",
                     static_cast<int>(name.size()), name.data(), identity.controller, identity.file);
    }
    if (differences.empty()) {
        std::printf("Nothing to change.\n");
        return exitSuccess;
    }
    std::printf(differences.size() == 1 ? "%zu setting differs.\n" : "%zu settings differ.\n", differences.size());
    // Outside what the dialogs' labels give: said, not refused (the dialogs take such values too).
    for (const std::string& outside : settingsOutOfRange(taken->image, imageAfterWrites(taken->image, writes),
                                                         taken->firmwareVersion, afrScaleOf(*taken)))
        std::fprintf(stderr, "kst2ctl: %s: %s\n", printable(path).c_str(), outside.c_str());

    const std::vector<std::string> reasons = reasonsToAsk(*taken, values, readSidecar(std::string(path)));
    for (const std::string& reason : reasons)
        std::fprintf(stderr, "kst2ctl: %s: %s; %s\n", printable(path).c_str(), reason.c_str(),
                     flags.yes && !flags.dryRun ? "going on (--yes)" : "--yes downloads it all the same");
    if (flags.dryRun)
        return exitSuccess;
    if (!reasons.empty() && !flags.yes)
        return exitRefused;
    if (!flags.noRestorePoint && !keepRestorePoint(*taken))
        return exitFileFailure;
    // The technician sees what is kept before the writes and the commit's pause.
    std::fflush(stdout);

    const SettingsWritesOutcome outcome = executeSettingsWrites(controller.master(), controller.slave(), writes);
    if (!outcome.allWritten()) {
        (void)controller.reportFailure("write " + std::to_string(outcome.firstFailedReference), outcome.firstFailure);
        std::fprintf(stderr, "kst2ctl: download not committed: %d of %zu writes done%s\n", outcome.writesDone,
                     writes.size(), outcome.stoppedEarly ? ", then the controller stopped answering" : "");
        return exitModbusFailure;
    }
    // The controller takes the commit only once it has settled the writes, as the dialog waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(settingsCommitDelayMs));
    if (const ModbusResult result = commitSettings(controller.master(), controller.slave()); result != MB_SUCCESS)
        return controller.reportFailure("commit", result);

    // Saved is not yet kept: the controller's settings are read back and compared.
    const SettingsUpload readBack = uploadSettings(controller.master(), controller.slave(), taken->firmwareVersion);
    if (!readBack.succeeded()) {
        (void)controller.reportFailure("read " + blockName(readBack.failedRead), readBack.result);
        std::fprintf(stderr, "kst2ctl: download saved but not verified\n");
        return exitModbusFailure;
    }
    const std::vector<SettingsDifference> differing =
        unverifiedSettings(imageAfterWrites(taken->image, writes), readBack.image);
    for (const SettingsDifference& difference : differing)
        std::fprintf(stderr, "kst2ctl: %d %.*s holds %d, the download wrote %d\n", difference.reference,
                     static_cast<int>(difference.name.size()), difference.name.data(), difference.controller,
                     difference.file);
    if (!differing.empty()) {
        std::fprintf(stderr, "kst2ctl: download saved but not verified: %zu %s\n", differing.size(),
                     differing.size() == 1 ? "register differs" : "registers differ");
        return exitModbusFailure;
    }
    std::printf(differences.size() == 1 ? "Download verified: %zu setting changed.\n"
                                        : "Download verified: %zu settings changed.\n",
                differences.size());
    return exitSuccess;
}

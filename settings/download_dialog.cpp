/*
 * Downloads a settings file into the valve as a chain of posted messages. Picking a file parses
 * and judges it. Start then reads the valve, lists what would change with any warnings, and asks;
 * after a Yes it sends one write per step, waits commitTicks timer ticks, sends the commit, and
 * reads the settings back to compare them with the image the writes should leave. phase_ decides
 * what step() does, and each step posts the next, so only one request is out at a time. While the
 * stop question is open, asking_ drops timer ticks and holds steps back, and stepWaiting_
 * remembers a held step. stoppedChanges_ carries what a stopped download wrote but did not save,
 * so a later download of the same file can send the commit alone.
 */
#include "settings/download_dialog.h"

#include "comm/register_catalogue.h"
#include "resources/settings_dialog_ids.h"
#include "settings/field_values.h"
#include "settings/restore_point.h"
#include "settings/settings_transfer.h"

#include <algorithm>

namespace {

// The timer runs only during the commit pause. commitTick, stop, finish and a Close outside the
// write phases all kill it.
constexpr int transferTimerId = 275;
constexpr int transferTickMs = 50;
// The commit follows the writes after this many ticks (2.5 s), as the controller needs.
constexpr int commitTicks = settingsCommitDelayMs / transferTickMs;
// This range holds only until a download starts; valveRead replaces it with the number of writes
// plus commitTicks.
constexpr int progressHigh = 50;
// A box lists this many settings; the rest are counted.
constexpr std::size_t settingsListed = 20;

// Shown when the valve read before writing fails, when a write is not acknowledged, or when the
// commit is not taken.
constexpr const char* noAnswerText = "Communication Time-Out. Please try again.";

// What the status adds when the file would have changed the valve's identity.
std::string keptRegistersText(const KeptRegisters& kept)
{
    // Both checks are made first so that one sentence can name both. With neither differing the
    // text is empty and the status gains nothing. The leading space lets the caller append it
    // straight after a sentence.
    const bool serial = kept.differs(serialNumberRef);
    const bool address = kept.differs(modbusAddressRef);
    if (serial && address)
        return " This valve kept its own serial number and Modbus address.";
    if (serial)
        return " This valve kept its own serial number.";
    if (address)
        return " This valve kept its own Modbus address.";
    return {};
}

// counted(1, "write", "writes") gives "1 write", while counts of 0 and 3 give "0 writes" and "3
// writes".
std::string counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A setting as the dialogs name and show it, raw where none does: its name, then each value.
struct ShownSetting {
    std::string name;
    std::string first;
    std::string second; // with the unit, if any
};
// With no dialog field showing the reference for this firmware, the difference's own name and both
// raw values in decimal are used. Otherwise both values are formatted as the field shows them, and
// only the second gets the unit because callers print it last.
ShownSetting shownSetting(const SettingsDifference& difference, const SettingsSession& session, std::int16_t first,
                          std::int16_t second)
{
    const SettingsField* field = dialogFieldShowing(difference.reference, session.firmwareVersion);
    if (field == nullptr)
        return {std::string(difference.name), std::to_string(first), std::to_string(second)};
    return {std::string(field->label), showRegister(field->format, first, session.afrScale),
            showRegister(field->format, second, session.afrScale) + std::string(unitOf(field->format))};
}

// Each line goes behind a newline. With 23 lines the first 20 are kept and "... and 3 more."
// follows; 20 or fewer are all listed with no tail.
std::string listed(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < std::min(lines.size(), settingsListed); ++i)
        text += "\n" + lines[i];
    if (lines.size() > settingsListed)
        text += "\n... and " + std::to_string(lines.size() - settingsListed) + " more.";
    return text;
}

} // namespace

// The session is held by reference, so it must outlive the dialog.
DownloadDialog::DownloadDialog(SettingsSession& session, std::string preselected)
    : ModalDialog(session.platform, downloadDialogId), session_(session), preselected_(std::move(preselected))
{}

void DownloadDialog::onInit(WindowHandle dialog)
{
    platform_.setProgressRange(dialog, downloadProgressId, 0, progressHigh);
    platform_.setProgressStep(dialog, downloadProgressId, 1);
    platform_.focusItem(dialog, downloadSelectFileId);
    // A preselected file is judged at once, exactly as Select File would judge it, and focus moves
    // to Start.
    if (!preselected_.empty()) {
        select(dialog, preselected_);
        platform_.focusItem(dialog, downloadStartId);
    }
}

void DownloadDialog::setStatus(WindowHandle dialog, const std::string& text)
{
    platform_.setItemText(dialog, downloadStatusId, text);
}

void DownloadDialog::onOk(WindowHandle dialog)
{
    if (phase_ != Phase::idle)
        return; // the file being written stays the selected one
    // The status is cleared before the file dialog opens, so cancelling it keeps the previous
    // selection but drops its message.
    setStatus(dialog, "");
    const std::optional<std::string> path = platform_.openFileDialog(noWindow, settingsFileSpec());
    if (path)
        select(dialog, *path);
}

void DownloadDialog::select(WindowHandle dialog, const std::string& path)
{
    platform_.setItemText(dialog, downloadPathId, path);
    platform_.setProgressPosition(dialog, downloadProgressId, 0);
    // The whole file is judged now: a file the controller cannot take is never half written,
    // and one that cannot be read is never downloaded.
    values_.reset();
    refusal_.clear();
    leftOut_.clear();
    // A read error becomes the refusal. Otherwise leftOut_ is computed whether or not the file is
    // accepted, and only an accepted file keeps its values.
    const FileText read = readSettingsFileText(path);
    if (read.error.empty()) {
        ParsedSettingsFile parsed = parseSettingsFile(read.text, session_.firmwareVersion);
        leftOut_ = valuesLeftOutText(parsed, session_.firmwareVersion);
        if (parsed.accepted())
            values_ = std::move(parsed.values);
        else
            refusal_ = parsed.refusal;
    } else {
        refusal_ = read.error;
    }
    // An accepted file shows the left-out note when there is one, and "42 values read." style text
    // only when nothing was left out.
    if (!values_)
        setStatus(dialog, refusal_);
    else
        setStatus(dialog, leftOut_.empty() ? std::to_string(values_->size()) + " values read." : leftOut_);
}

void DownloadDialog::onCommand(WindowHandle dialog, int id, int code)
{
    if (id == downloadStartId && code == notifyClicked)
        download(dialog);
}

void DownloadDialog::onCancel(WindowHandle dialog)
{
    // Only a running write or commit pause asks; a Yes goes to stop(), and what was sent stays
    // unsaved.
    if (phase_ == Phase::writing || phase_ == Phase::committing) {
        // The requests wait while the technician decides.
        asking_ = true;
        // Ticks and posted steps that arrive while this box is open are not lost to the logic.
        // onMessage drops ticks and step() holds requests while asking_ is set, so the commit
        // pause grows by the time spent asking.
        const Answer answer = platform_.messageBox(
            dialog,
            "Stop the download?\n\nNothing more is written and nothing is saved: the valve keeps what was written "
            "until it is switched off.",
            "Download Settings", MessageIcon::warning, MessageButtons::yesNo);
        asking_ = false;
        if (answer == Answer::yes) {
            stop(dialog);
            return;
        }
        // Left to finish: the dialog closes once the commit went out, or stays to say it failed.
        closeWhenDone_ = true;
        setStatus(dialog, "Closing once the new settings are saved. Please wait...");
        // The step held back during the question is posted again here; without this the chain
        // would stop and the download would never finish.
        if (stepWaiting_) {
            stepWaiting_ = false;
            platform_.post(dialog, Message::user(messageNextStep));
        }
        return;
    }
    // Nothing written yet, or already saved: the reads that remain are not needed.
    phase_ = Phase::idle;
    // With the phase idle, a step still queued returns without sending a request after the dialog
    // ends.
    platform_.killTimer(dialog, transferTimerId);
    end(dialog, commandCancel);
}

void DownloadDialog::download(WindowHandle dialog)
{
    if (phase_ != Phase::idle)
        return;
    // The tick count starts over for each download, so every commit pause lasts the full
    // commitTicks.
    ticks_ = 0;
    if (platform_.itemText(dialog, downloadPathId).empty()) {
        setStatus(dialog, "Please select a file.");
        return;
    }
    // A path can be shown while values_ is empty when the file was refused or could not be read;
    // the refusal is then repeated.
    if (!values_) {
        setStatus(dialog, refusal_.empty() ? "Please select a file." : refusal_);
        return;
    }
    phase_ = Phase::readingValve;
    // A fresh read run is made for each download. The first request goes out from the posted
    // message, not from this call.
    reading_.emplace(session_.firmwareVersion);
    setStatus(dialog, "Reading the valve's settings. Please wait...");
    platform_.post(dialog, Message::user(messageNextStep));
}

std::intptr_t DownloadDialog::onMessage(WindowHandle dialog, const Message& message)
{
    // While the stop question is open, ticks are dropped rather than held.
    if (message.kind == MessageKind::timer && message.id == transferTimerId && !asking_)
        commitTick(dialog);
    else if (message.kind == MessageKind::user && message.id == messageNextStep)
        step(dialog);
    return 0;
}

void DownloadDialog::step(WindowHandle dialog)
{
    // Held requests are not posted again here. onCancel reposts one on a No, and stop() drops it
    // on a Yes.
    if (asking_) {
        stepWaiting_ = true;
        return;
    }
    switch (phase_) {
    case Phase::readingValve:
    case Phase::verifying:
        reading_->step(session_.master, slave());
        // An unfinished read breaks to the repost at the end, so each message sends one request.
        if (!reading_->done())
            break;
        // valveRead and readBack decide what follows, so no step is posted from here.
        if (phase_ == Phase::readingValve)
            valveRead(dialog, reading_->result());
        else
            readBack(dialog, reading_->result());
        return;
    case Phase::writing:
        writing_->step(session_.master, slave());
        // The bar counts sent writes first; commitTick then adds one unit per tick.
        platform_.setProgressPosition(dialog, downloadProgressId, static_cast<int>(writing_->writesSent()));
        if (!writing_->done())
            break;
        if (!writing_->outcome().allWritten()) {
            finish(dialog, Outcome::noAnswer); // the save command is not sent
            return;
        }
        phase_ = Phase::committing;
        // From here the timer, not posted messages, drives the download.
        platform_.setTimer(dialog, transferTimerId, transferTickMs);
        return;
    // These phases post nothing further, which ends the chain.
    case Phase::idle:
    case Phase::committing:
        return; // stopped, or a request of a download that has ended
    }
    platform_.post(dialog, Message::user(messageNextStep));
}

void DownloadDialog::valveRead(WindowHandle dialog, const SettingsUpload& valve)
{
    // Idle is set first so that every early return below leaves the dialog ready for another
    // Start.
    phase_ = Phase::idle;
    if (!valve.succeeded()) {
        setStatus(dialog, noAnswerText);
        return; // nothing written
    }
    valve_ = valve.image;
    // The valve keeps its own identity: the file's serial number and address change nothing.
    SettingsValues values = *values_;
    // values is a copy, so values_ keeps the file as selected for a later download.
    keptText_ = keptRegistersText(keepImageRegisters(valve_, values));
    std::vector<RegisterWrite> writes = settingsDownloadWrites(session_.firmwareVersion, values);
    expected_ = imageAfterWrites(valve_, writes);
    changes_ = settingsDifferences(valve_, expected_).size();
    // A stopped download adds the settings it changed to stoppedChanges_. When the same file is
    // downloaded again it shows no differences, so the writes are cleared, the count comes from
    // stoppedChanges_, and only the pause and the commit follow.
    if (changes_ == 0 && stoppedChanges_ > 0) {
        // A stopped download left this file's settings written but not saved: only the commit is due.
        if (platform_.messageBox(dialog,
                                 "The valve holds every setting of this file, but not saved: the download was "
                                 "stopped before the save.\n\nSave them in the valve now?",
                                 "Download Settings", MessageIcon::question, MessageButtons::yesNo) != Answer::yes) {
            setStatus(dialog, "Nothing was written.");
            return;
        }
        changes_ = stoppedChanges_;
        writes.clear();
    } else if (!confirmChanges(dialog, writes)) {
        return;
    }
    // The carried count starts over once a download is confirmed.
    stoppedChanges_ = 0;
    // The restore point before the first write keeps the image just read.
    if (session_.settingsImageRead)
        session_.settingsImageRead(valve_);

    // One bar unit per write plus one per commit tick. With 12 writes and 2.5 s of 50 ms ticks,
    // the range is 0 to 62.
    progressEnd_ = static_cast<int>(writes.size()) + commitTicks;
    platform_.setProgressRange(dialog, downloadProgressId, 0, progressEnd_);
    platform_.setProgressPosition(dialog, downloadProgressId, 0);
    platform_.showItem(dialog, downloadProgressId, true);
    setStatus(dialog, "Corvane is downloading new settings. Please wait...");
    writing_.emplace(std::move(writes));
    phase_ = Phase::writing;
    platform_.post(dialog, Message::user(messageNextStep));
}

bool DownloadDialog::confirmChanges(WindowHandle dialog, const std::vector<RegisterWrite>& writes)
{
    const std::vector<SettingsDifference> changes = settingsDifferences(valve_, expected_);
    if (changes.empty()) {
        setStatus(dialog, "Nothing to change: the valve holds every setting of this file.");
        return false;
    }

    std::string warnings;
    // For each forced-input reference, the writes are searched for one whose span covers it. A
    // write starting at 100 with four values covers 100 to 103, so reference 102 reads values[2].
    // The break stops at the first nonzero covering value, so each reference warns at most once.
    for (const int reference : forcedInputRefs)
        for (const RegisterWrite& write : writes)
            if (reference >= write.first && reference < write.first + static_cast<int>(write.values.size()))
                if (const std::int16_t forced = write.values[static_cast<std::size_t>(reference - write.first)];
                    forced != 0) {
                    warnings += "\nThe file forces " + std::string(registerNameForReference(reference)) + " (" +
                                std::to_string(forced) + "): the valve will take that input as given.";
                    break;
                }
    if (!leftOut_.empty())
        warnings += "\n" + leftOut_;
    for (const std::string& outside :
         settingsOutOfRange(valve_, expected_, session_.firmwareVersion, session_.afrScale))
        warnings += "\n" + outside;
    const std::string path = platform_.itemText(dialog, downloadPathId);
    // A serial number or firmware version of 0 in the sidecar counts as unknown and is not
    // compared.
    if (const std::optional<SettingsOrigin> origin = readSidecar(path)) {
        if (origin->serialNumber != 0 && origin->serialNumber != imageSerialNumber(valve_))
            warnings += "\nThe file comes from valve " + std::to_string(origin->serialNumber) + "; this is valve " +
                        std::to_string(imageSerialNumber(valve_)) + ".";
        if (origin->firmwareVersion != 0 && origin->firmwareVersion != session_.firmwareVersion)
            warnings += "\nThe file comes from firmware " + std::to_string(origin->firmwareVersion) +
                        "; this valve has " + std::to_string(session_.firmwareVersion) + ".";
    }

    std::vector<std::string> lines;
    for (const SettingsDifference& change : changes) {
        // Each line reads "name: valve's value -> file's value".
        const ShownSetting shown = shownSetting(change, session_, change.controller, change.file);
        lines.push_back(shown.name + ": " + shown.first + " -> " + shown.second);
    }
    std::string text = "Download " + counted(changes.size(), "change?", "changes?") + "\n" + listed(lines);
    if (!warnings.empty())
        text += "\n" + warnings;
    // Any warning switches the icon, and only Yes lets the download go on.
    if (platform_.messageBox(dialog, text, "Download Settings",
                             warnings.empty() ? MessageIcon::question : MessageIcon::warning,
                             MessageButtons::yesNo) != Answer::yes) {
        setStatus(dialog, "Nothing was written.");
        return false;
    }
    return true;
}

void DownloadDialog::commitTick(WindowHandle dialog)
{
    // A tick arriving after a stop or finish is ignored.
    if (phase_ != Phase::committing)
        return;
    platform_.stepProgress(dialog, downloadProgressId);
    // The first commitTicks - 1 ticks only advance the bar; the commit goes out on the last one.
    if (++ticks_ < commitTicks)
        return;
    platform_.killTimer(dialog, transferTimerId);
    // Success only when the controller took the commit, and then only what reads back.
    if (commitSettings(session_.master, slave()) != MB_SUCCESS) {
        finish(dialog, Outcome::noAnswer);
        return;
    }
    platform_.setProgressPosition(dialog, downloadProgressId, progressEnd_);
    setStatus(dialog, "The new settings are saved. Reading them back...");
    // A new read run fetches the saved settings so readBack can compare them with expected_.
    reading_.emplace(session_.firmwareVersion);
    phase_ = Phase::verifying;
    platform_.post(dialog, Message::user(messageNextStep));
}

void DownloadDialog::readBack(WindowHandle dialog, const SettingsUpload& readBack)
{
    // The commit was already taken, so a failed read still reports the download as saved.
    if (!readBack.succeeded()) {
        finish(dialog, Outcome::notReadBack);
        return;
    }
    const std::vector<SettingsDifference> differing = unverifiedSettings(expected_, readBack.image);
    if (differing.empty()) {
        finish(dialog, Outcome::verified);
        return;
    }
    std::vector<std::string> lines;
    for (const SettingsDifference& difference : differing) {
        const ShownSetting shown = shownSetting(difference, session_, difference.controller, difference.file);
        lines.push_back(shown.name + " (" + std::to_string(difference.reference) + "): the valve holds " +
                        shown.first + ", the download wrote " + shown.second);
    }
    // finish runs before the box, so the phase is idle and closeWhenDone_ is cleared while the box
    // is open. finish leaves the status alone for this outcome, and the status is written after
    // the box.
    finish(dialog, Outcome::differs);
    (void)platform_.messageBox(dialog, "The valve reads back other values than the download wrote:\n" + listed(lines),
                               "Download Settings", MessageIcon::warning, MessageButtons::ok);
    setStatus(dialog, "Download saved, but the valve holds other values in " +
                          counted(differing.size(), "register.", "registers."));
}

void DownloadDialog::stop(WindowHandle dialog)
{
    // stop is reached only from onCancel in the write or commit phase, where writing_ has been
    // emplaced.
    platform_.killTimer(dialog, transferTimerId);
    const std::size_t sent = writing_->writesSent();
    // The sent writes are a prefix of the list. With 5 of 12 sent, only the first five are applied
    // to valve_ to count what changed.
    const std::vector<RegisterWrite> done(writing_->writes().begin(),
                                          writing_->writes().begin() + static_cast<std::ptrdiff_t>(sent));
    const std::size_t changed = settingsDifferences(valve_, imageAfterWrites(valve_, done)).size();
    phase_ = Phase::idle;
    closeWhenDone_ = false;
    stepWaiting_ = false;
    // The count is added rather than set, so it lasts until valveRead resets it on a confirmed
    // download.
    stoppedChanges_ += changed;
    setStatus(dialog, "Download stopped: " + std::to_string(sent) + " of " +
                          counted(writing_->writes().size(), "write", "writes") + " done, " +
                          counted(changed, "setting", "settings") + " changed; nothing saved.");
}

void DownloadDialog::finish(WindowHandle dialog, Outcome outcome)
{
    platform_.killTimer(dialog, transferTimerId);
    phase_ = Phase::idle;
    switch (outcome) {
    case Outcome::verified:
        setStatus(dialog, "Download verified: " + counted(changes_, "setting", "settings") + " changed." + keptText_);
        // Only a verified download can close the dialog, and only after Close was answered with
        // No.
        if (closeWhenDone_)
            end(dialog, commandCancel);
        return;
    case Outcome::notReadBack:
        setStatus(dialog, "Download saved, but the valve did not answer the reads that verify it.");
        break;
    case Outcome::differs:
        break; // the caller lists the registers
    case Outcome::noAnswer:
        setStatus(dialog, noAnswerText);
        // The bar returns to 0 for a download that ended without an acknowledged commit.
        platform_.setProgressPosition(dialog, downloadProgressId, 0);
        break;
    }
    closeWhenDone_ = false; // the technician is told, not left guessing
}

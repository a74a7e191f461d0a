/*
 * Compares each restore point of one valve with the settings image the valve holds now (valve_)
 * and lets the technician choose one to restore. onInit reads and parses every file once and
 * keeps, by row, whether it could be read and its differences, so points_, readable_ and
 * differences_ share the list's row indexes. Compare (onOk) and Restore both go through
 * highlighted(), which checks the focused row. Restore writes nothing to the controller: it puts
 * the chosen path into the caller's string and ends with restorePointChosen, leaving the writing
 * to Download Settings.
 */
#include "settings/restore_points_dialog.h"

#include "resources/settings_dialog_ids.h"

#include <algorithm>

namespace {

// The columns widen to their longest text.
constexpr int columnWidthPixels = 0;
// A comparison lists this many differences; a line says how many more there are.
constexpr std::size_t differencesListed = 24;

// A point with no time in its sidecar shows "-".
std::string timeOf(const RestorePoint& point)
{
    return point.origin.time.empty() ? std::string("-") : point.origin.time;
}

} // namespace

// chosen is held by reference, so the caller's string must outlive the dialog; it is set only
// after a confirmed Restore.
RestorePointsDialog::RestorePointsDialog(SettingsSession& session, SettingsValues valve,
                                         std::vector<RestorePoint> points, std::string& chosen)
    : ModalDialog(session.platform, restorePointsDialogId), session_(session), valve_(std::move(valve)),
      points_(std::move(points)), chosen_(chosen)
{}

void RestorePointsDialog::onInit(WindowHandle dialog)
{
    platform_.addListColumn(dialog, restoreListId, "Kept at", columnWidthPixels);
    platform_.addListColumn(dialog, restoreListId, "Before", columnWidthPixels);
    platform_.addListColumn(dialog, restoreListId, "Settings that differ now", columnWidthPixels);
    // Emptied first so that entry i of each vector describes points_[i] and the row added for it.
    differences_.clear();
    readable_.clear();
    for (const RestorePoint& point : points_) {
        const FileText file = readSettingsFileText(point.path);
        // Parsed for the connected firmware version; a read error or a file the parser does not
        // accept makes the row unreadable, with no differences.
        const ParsedSettingsFile parsed =
            file.error.empty() ? parseSettingsFile(file.text, session_.firmwareVersion) : ParsedSettingsFile{};
        const bool readable = file.error.empty() && parsed.accepted();
        readable_.push_back(readable);
        differences_.push_back(readable ? settingsDifferences(valve_, parsed.values)
                                        : std::vector<SettingsDifference>{});
        const int row = platform_.addListItem(dialog, restoreListId, timeOf(point));
        platform_.setListItemText(dialog, restoreListId, row, 1,
                                  point.origin.trigger.empty() ? std::string("-") : point.origin.trigger);
        platform_.setListItemText(dialog, restoreListId, row, 2,
                                  readable ? std::to_string(differences_.back().size()) : "cannot be read");
    }
    platform_.setItemText(dialog, restoreStatusId,
                          points_.empty() ? "No restore point of this valve yet: Corvane keeps one before the first "
                                            "change of each connection."
                                          : "Restore points of this valve: " + std::to_string(points_.size()) + ".");
    platform_.focusItem(dialog, restoreListId);
}

// On a bad row it writes the reason into the status line and returns nullptr; otherwise it returns
// a pointer into differences_, valid while the dialog lives.
const std::vector<SettingsDifference>* RestorePointsDialog::highlighted(WindowHandle dialog)
{
    const int row = platform_.listFocusedItem(dialog, restoreListId);
    // Checked against points_ as well, so a row index outside the vectors is never used.
    if (row < 0 || row >= static_cast<int>(points_.size())) {
        platform_.setItemText(dialog, restoreStatusId, "Please select a restore point.");
        return nullptr;
    }
    const auto at = static_cast<std::size_t>(row);
    if (!readable_[at]) {
        platform_.setItemText(dialog, restoreStatusId, "This restore point cannot be read: " + points_[at].path);
        return nullptr;
    }
    return &differences_[at];
}

// Compare: it only shows the differences in a message box and never calls end, so the dialog stays
// open.
void RestorePointsDialog::onOk(WindowHandle dialog)
{
    const std::vector<SettingsDifference>* differences = highlighted(dialog);
    if (differences == nullptr)
        return;
    if (differences->empty()) {
        platform_.setItemText(dialog, restoreStatusId, "The valve holds every setting of this restore point.");
        return;
    }
    std::string text = "Setting (register): the valve now -> the restore point\n";
    // At most differencesListed lines: with 30 differences, 24 are shown and the last line says
    // "... and 6 more."
    for (std::size_t i = 0; i < std::min(differences->size(), differencesListed); ++i) {
        const SettingsDifference& d = (*differences)[i];
        text += '\n';
        text += d.name;
        text +=
            " (" + std::to_string(d.reference) + "): " + std::to_string(d.controller) + " -> " + std::to_string(d.file);
    }
    if (differences->size() > differencesListed)
        text += "\n... and " + std::to_string(differences->size() - differencesListed) + " more.";
    (void)platform_.messageBox(dialog, text, "Compare", MessageIcon::information, MessageButtons::ok);
}

void RestorePointsDialog::onCommand(WindowHandle dialog, int id, int code)
{
    if (id != restoreRestoreId || code != notifyClicked)
        return;
    const std::vector<SettingsDifference>* differences = highlighted(dialog);
    if (differences == nullptr)
        return;
    // highlighted() has just checked this row against points_, so the index is in range.
    const RestorePoint& point = points_[static_cast<std::size_t>(platform_.listFocusedItem(dialog, restoreListId))];
    if (differences->empty()) {
        platform_.setItemText(dialog, restoreStatusId, "Nothing to restore: the valve holds every setting of it.");
        return;
    }
    // Any answer but Yes leaves the dialog open and chosen_ untouched.
    if (platform_.messageBox(dialog,
                             "Restore the settings kept at " + timeOf(point) + "?\n" +
                                 std::to_string(differences->size()) +
                                 " settings differ from the valve's. Download Settings opens with this restore "
                                 "point: its Download button writes it.",
                             "Restore", MessageIcon::question, MessageButtons::yesNo) != Answer::yes)
        return;
    // The caller gets only the path; Download Settings reads the file again itself.
    chosen_ = point.path;
    end(dialog, restorePointChosen);
}

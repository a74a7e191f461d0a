// Playback's exports: the rows of a range (or of the page shown) as CSV in the command line's
// columns, and the chart as a PNG picture.

#include "shell/playback_dialog.h"

#include "files/atomic_file.h"
#include "records/log_csv.h"
#include "records/log_names.h"
#include "resources/corvane_resources.h"

#include <climits>
#include <cstdlib>
#include <string_view>

namespace {

// The file a path names, links and dots resolved; the path itself when it does not exist.
std::string resolved(const std::string& path)
{
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

// "10:05:00" as it goes in a file name: "100500".
std::string compactTime(std::string text)
{
    std::erase(text, ':');
    return text;
}

// The problems a long export met, as a few lines of a box.
std::string listed(const std::vector<std::string>& problems)
{
    constexpr std::size_t shownProblems = 5;
    std::string text;
    for (std::size_t i = 0; i < problems.size() && i < shownProblems; ++i) {
        text += "\n- ";
        text += problems[i];
    }
    if (problems.size() > shownProblems)
        text += "\n(and " + std::to_string(problems.size() - shownProblems) + " more)";
    return text;
}

} // namespace

std::optional<std::string> PlaybackDialog::chooseExportFile(WindowHandle dialog, const char* title, FileFilter kind,
                                                            const char* extension)
{
    FileDialogSpec spec;
    spec.title = title;
    spec.filters = {std::move(kind), {"All Files", "*.*"}};
    spec.initialDirectory = host_.logDirectory();
    spec.initialName = exportName(dialog, extension);
    spec.defaultExtension = extension;
    std::optional<std::string> path = platform_.saveFileDialog(dialog, spec);
    if (!path)
        return std::nullopt;
    // A log being played (or its marks) is never replaced by an export.
    const std::string target = resolved(*path);
    for (const std::string& log : state_.files.paths())
        if (target == resolved(log) || target == resolved(logMarksPath(log))) {
            tell(dialog, "That file is one of the logs being played. Please choose another name.", MessageIcon::warning);
            return std::nullopt;
        }
    return path;
}

std::string PlaybackDialog::exportName(WindowHandle dialog, const char* extension) const
{
    std::string name = state_.files.paths().empty() ? "log" : state_.files.paths().front();
    name = name.substr(name.rfind('/') + 1);
    if (name.ends_with(".log"))
        name.resize(name.size() - 4);
    // A run of a day's hours is named by the day.
    if (state_.files.paths().size() > 1 && hourOfLogName(state_.files.paths().front()))
        name.resize(name.rfind('_'));
    name += '_';
    name += compactTime(platform_.itemText(dialog, playbackExportFromId));
    name += '-';
    name += compactTime(platform_.itemText(dialog, playbackExportToId));
    name += '.';
    name += extension;
    return name;
}

void PlaybackDialog::exportCsv(WindowHandle dialog)
{
    const std::string fromText = platform_.itemText(dialog, playbackExportFromId);
    const std::string toText = platform_.itemText(dialog, playbackExportToId);
    const std::optional<int> from = parseTimeOfDay(fromText);
    const std::optional<int> to = parseTimeOfDay(toText);
    if (!from || !to) {
        tell(dialog, "Please enter the export's times as hh:mm:ss, such as 10:15:00.");
        return;
    }
    if (*from > *to) {
        tell(dialog, "The export's first time, " + fromText + ", is after its last, " + toText + ".");
        return;
    }
    LogCsvOptions options;
    options.marks = true;
    // Times left as the page filled them export the page's own records; others a part of the day.
    if (fromText == pageFrom_ && toText == pageTo_ && !state_.page.records.empty()) {
        options.firstRow = state_.page.firstLoaded;
        options.lastRow = state_.page.lastLoaded;
    } else {
        options.fromSecond = *from;
        options.toSecond = *to;
    }

    const std::optional<std::string> path = chooseExportFile(dialog, "Export CSV", {"CSV Files", "*.csv"}, "csv");
    if (!path)
        return;

    const std::vector<std::string_view> logs(state_.files.paths().begin(), state_.files.paths().end());
    std::vector<std::string> problems;
    LogCsvResult result;
    const std::string failure = writeFileAtomicallyFrom(*path, [&](int fd) -> std::string {
        result =
            writeLogsAsCsv(logs, fd, options, [&problems](std::string_view problem) { problems.emplace_back(problem); });
        return result.outputWritten ? std::string() : "The CSV could not be written." + listed(problems);
    });
    if (!failure.empty()) {
        tell(dialog, "The CSV is not saved. " + failure, MessageIcon::warning);
        return;
    }
    // A log that could not be read is a warning; a cut-off last record or a skipped marks line a note.
    std::string text = "The CSV is saved as " + *path + ".";
    if (!problems.empty())
        text += (result.logsRead ? "\n\nNoted while reading the logs:" : "\n\nSome logs could not be read whole:") +
                listed(problems);
    tell(dialog, text, result.logsRead ? MessageIcon::information : MessageIcon::warning);
}

void PlaybackDialog::exportPng(WindowHandle dialog)
{
    const std::optional<std::string> path = chooseExportFile(dialog, "Save Chart", {"PNG Images", "*.png"}, "png");
    if (!path)
        return;
    const std::optional<std::vector<std::uint8_t>> picture = host_.chartPicturePng();
    if (!picture) {
        tell(dialog, "The chart could not be captured; nothing is saved.", MessageIcon::warning);
        return;
    }
    const std::string failure = writeFileAtomically(
        *path, std::string_view(reinterpret_cast<const char*>(picture->data()), picture->size()));
    if (!failure.empty()) {
        tell(dialog, "The chart is not saved. " + failure, MessageIcon::warning);
        return;
    }
    tell(dialog, "The chart is saved as " + *path + ".");
}

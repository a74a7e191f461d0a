#pragma once

#include "platform/platform.h"
#include "shell/playback_display.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the playback dialog needs of the main window.
class PlaybackHost {
public:
    virtual ~PlaybackHost() = default;
    [[nodiscard]] virtual int samplesPerScreen() const = 0;
    [[nodiscard]] virtual PlaybackDisplay display() = 0;
    virtual void repaintMainWindow() = 0;
    [[nodiscard]] virtual std::string logDirectory() const = 0;
    // The chart as the main window shows it, as PNG; nullopt when it cannot be captured.
    [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> chartPicturePng() = 0;
};

// The playback dialog's stepping timer.
inline constexpr int playbackTimerId = 275;
// The scroll code the dialog posts to itself when it has set the position itself.
inline constexpr int scrollSetByPlayback = 33;

// The procedure of the playback dialog.
class PlaybackDialog {
public:
    PlaybackDialog(Platform& platform, PlaybackHost& host, PlaybackState& state);
    std::intptr_t procedure(WindowHandle dialog, const Message& message);

private:
    void openFile(WindowHandle dialog);
    // Every log of the day chosen, as one run.
    void openDay(WindowHandle dialog);
    void open(WindowHandle dialog, LogSequence files);
    void onTimer(WindowHandle dialog);
    void onScroll(WindowHandle dialog, int code);
    void loadPage(WindowHandle dialog, std::int32_t position);
    void enableTransport(WindowHandle dialog, bool enabled);
    // Go to time: the first record at or after the time typed.
    void goToTime(WindowHandle dialog);
    // The Play timer's period for the speed chosen.
    [[nodiscard]] int playPeriodMs(WindowHandle dialog) const;
    // The rows of the export's range (the page's when its times are left as shown) as CSV.
    void exportCsv(WindowHandle dialog);
    // The chart as shown, as a PNG file.
    void exportPng(WindowHandle dialog);
    // The file an export goes to, as the technician chose it; nothing when cancelled or refused
    // (a log being played), the refusal said.
    [[nodiscard]] std::optional<std::string> chooseExportFile(WindowHandle dialog, const char* title, FileFilter kind,
                                                              const char* extension);
    // The name offered for an export: the first log's name, the range, the extension.
    [[nodiscard]] std::string exportName(WindowHandle dialog, const char* extension) const;
    void tell(WindowHandle dialog, const std::string& text, MessageIcon icon = MessageIcon::information);

    Platform& platform_;
    PlaybackHost& host_;
    PlaybackState& state_;
    // The export fields as the last page load filled them: left so, the page itself is exported.
    std::string pageFrom_;
    std::string pageTo_;
};

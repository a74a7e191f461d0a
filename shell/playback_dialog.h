#pragma once

#include "platform/platform.h"
#include "shell/playback_display.h"

#include <cstdint>
#include <string>

// What the playback dialog needs of the main window.
class PlaybackHost {
public:
    virtual ~PlaybackHost() = default;
    [[nodiscard]] virtual int samplesPerScreen() const = 0;
    [[nodiscard]] virtual PlaybackDisplay display() = 0;
    virtual void repaintMainWindow() = 0;
    [[nodiscard]] virtual std::string logDirectory() const = 0;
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
    void onTimer(WindowHandle dialog);
    void onScroll(WindowHandle dialog, int code);
    void loadPage(const std::string& path, std::int32_t position);
    void enableTransport(WindowHandle dialog, bool enabled);
    // Go to time: the first record at or after the time typed.
    void goToTime(WindowHandle dialog);
    // The Play timer's period for the speed chosen.
    [[nodiscard]] int playPeriodMs(WindowHandle dialog) const;

    Platform& platform_;
    PlaybackHost& host_;
    PlaybackState& state_;
};

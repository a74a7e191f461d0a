// The Playback command: a recorded log file on the display instead of live data.

#include "shell/shell.h"

#include "comm/port_names.h"
#include "resources/command_ids.h"
#include "resources/corvane_resources.h"

namespace {

// What the playback dialog asks of the main window.
class ShellPlaybackHost final : public PlaybackHost {
public:
    ShellPlaybackHost(Platform& platform, WindowHandle window, const PlaybackDisplay& display)
        : platform_(platform), window_(window), display_(display)
    {}
    [[nodiscard]] int samplesPerScreen() const override { return display_.chart.getSamplesPerScreen(); }
    [[nodiscard]] PlaybackDisplay display() override { return display_; }
    void repaintMainWindow() override { platform_.invalidate(window_, Erase::no); }
    [[nodiscard]] std::string logDirectory() const override { return corvaneDataDirectory(); }

private:
    Platform& platform_;
    WindowHandle window_;
    PlaybackDisplay display_;
};

} // namespace

void Shell::playbackCommand()
{
    state_.playback = true;
    platform_.postCommand(mainWindow_, cmdDisconnect);
    platform_.killTimer(mainWindow_, timerPoll);
    closeLogFile();
    platform_.invalidate(mainWindow_, Erase::yes);
    state_.commStatus = 100;

    ShellPlaybackHost host(platform_, mainWindow_, playbackDisplay());
    PlaybackDialog dialog(platform_, host, playback_);
    const int result = platform_.runModalDialog(
        playbackDialogId, mainWindow_,
        [&dialog](WindowHandle window, const Message& message) { return dialog.procedure(window, message); }, 0);
    if (result == -1)
        (void)platform_.messageBox(noWindow, "Error creating playback dialog", "Playback", MessageIcon::warning,
                                   MessageButtons::ok);
}

PlaybackDisplay Shell::playbackDisplay()
{
    return {view_.chart(), rings_, live_, state_.stoichFactor, state_.commStatus};
}

void Shell::showPlaybackPosition()
{
    PlaybackDisplay display = playbackDisplay();
    (void)showPlaybackRecord(playback_, display);
}

// The Playback command: a recorded log file on the display instead of live data.

#include "shell.h"

#include "command_ids.h"
#include "port_names.h"

namespace {

// What the playback dialog asks of the main window.
class ShellPlaybackHost final : public PlaybackHost {
public:
    ShellPlaybackHost(Platform& platform, WindowHandle window, MainView& view, ShellState& state, LiveValues& live,
                      AveragingRings& rings)
        : platform_(platform), window_(window), view_(view), state_(state), live_(live), rings_(rings)
    {
    }
    [[nodiscard]] int samplesPerScreen() const override { return view_.chart().getSamplesPerScreen(); }
    [[nodiscard]] PlaybackDisplay display() override
    {
        return {view_.chart(), rings_, live_, state_.afrDivisor, state_.stoichFactor, state_.commStatus};
    }
    void repaintMainWindow() override { platform_.invalidate(window_, Erase::no); }
    [[nodiscard]] std::string logDirectory() const override { return corvaneDataDirectory(); }

private:
    Platform& platform_;
    WindowHandle window_;
    MainView& view_;
    ShellState& state_;
    LiveValues& live_;
    AveragingRings& rings_;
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

    ShellPlaybackHost host(platform_, mainWindow_, view_, state_, live_, rings_);
    PlaybackDialog dialog(platform_, host, playback_);
    const int result = platform_.runModalDialog(
        playbackDialogId, mainWindow_,
        [&dialog](WindowHandle window, const Message& message) { return dialog.procedure(window, message); }, 0);
    if (result == -1)
        (void)platform_.messageBox(noWindow, "Error creating playback dialog", "Playback", MessageIcon::warning,
                                   MessageButtons::ok);
}

void Shell::showPlaybackPosition()
{
    PlaybackDisplay display{view_.chart(), rings_, live_, state_.afrDivisor, state_.stoichFactor, state_.commStatus};
    (void)showPlaybackRecord(playback_, display);
}

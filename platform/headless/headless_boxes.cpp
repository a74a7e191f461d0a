// Message boxes and file dialogs on the headless platform: answered from the script, recorded.

#include "platform/headless/headless_internal.h"

using namespace headless_internal;

// ---- Message boxes and file dialogs ----

Answer HeadlessPlatform::messageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                                    MessageIcon icon, MessageButtons buttons)
{
    // While a quit is pending, the box is not recorded and takes the answer that Esc would give.
    if (pendingQuit_)
        return escapeAnswer(buttons); // the program is ending: nobody sees it
    // The default answer is the first button of the set: yes for the yes/no sets, and ok for the
    // others.
    Answer answer =
        buttons == MessageButtons::yesNo || buttons == MessageButtons::yesNoCancel ? Answer::yes : Answer::ok;
    if (owner != noWindow && !windows_.contains(owner))
        problem("messageBox: \"" + caption + "\" owned by no window " + handleText(owner));
    // Scripted answers are used in order, one for each box. An answer is taken off the queue even
    // when it fits no button, so it is never reused for a later box.
    if (!scriptedAnswers_.empty()) {
        const Answer scripted = scriptedAnswers_.front();
        scriptedAnswers_.pop_front();
        if (fitsButtons(scripted, buttons))
            answer = scripted;
        else
            problem("messageBox: the scripted answer " + std::to_string(static_cast<int>(scripted)) +
                    " has no button in \"" + caption + "\"; answered with its first button");
    }
    // Kept as an index rather than a reference, because the loop below can run code that opens
    // more boxes and grows messageBoxes_.
    const std::size_t index = messageBoxes_.size();
    messageBoxes_.push_back({owner, text, caption, icon, buttons, nowMs_, std::nullopt, answer});
    // The box stays open for the configured virtual time while the loop runs, so timers and
    // delayed actions fire meanwhile.
    if (messageBoxDurationMs_ > 0)
        runLoop(nullptr, nowMs_ + messageBoxDurationMs_);
    if (pendingQuit_) // ended by the quit, as Esc would end it
        messageBoxes_[index].answer = answer = escapeAnswer(buttons);
    messageBoxes_[index].closedAtMs = nowMs_;
    return answer;
}

std::optional<std::string> HeadlessPlatform::openFileDialog(WindowHandle owner, const FileDialogSpec& spec)
{
    return fileDialog(FileDialogKind::open, owner, spec);
}

std::vector<std::string> HeadlessPlatform::openFilesDialog(WindowHandle owner, const FileDialogSpec& spec)
{
    const std::optional<std::string> answer = fileDialog(FileDialogKind::openSeveral, owner, spec);
    std::vector<std::string> paths;
    if (!answer)
        return paths;
    // The one scripted answer holds several paths, one per line. For example, "a\nb" gives {"a",
    // "b"}, and a trailing newline adds no empty path. An empty answer gives no paths, the same as
    // a cancel.
    std::string_view rest = *answer;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        paths.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return paths;
}

std::optional<std::string> HeadlessPlatform::saveFileDialog(WindowHandle owner, const FileDialogSpec& spec)
{
    return fileDialog(FileDialogKind::save, owner, spec);
}

// Both file dialogs answer from the one script, in order, and are recorded.
std::optional<std::string> HeadlessPlatform::fileDialog(FileDialogKind kind, WindowHandle owner,
                                                        const FileDialogSpec& spec)
{
    // With nothing scripted the dialog is cancelled (nullopt), but the dialog is still recorded.
    // Open, open-several and save all draw from the same queue.
    std::optional<std::string> answer;
    if (pendingQuit_)
        return answer;
    if (!scriptedFiles_.empty()) {
        answer = std::move(scriptedFiles_.front());
        scriptedFiles_.pop_front();
    }
    fileDialogs_.push_back({kind, owner, spec, nowMs_, answer});
    return answer;
}

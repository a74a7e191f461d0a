// Modal dialogs on the headless platform: opening one from its template, its nested loop, the
// handlers tests register for it.

#include "platform/headless/headless_internal.h"

using namespace headless_internal;

// ---- Modal dialogs ----

int HeadlessPlatform::runModalDialog(int templateId, WindowHandle owner, Procedure procedure, std::intptr_t param)
{
    // While unwinding, nothing is opened and nothing is recorded.
    if (unwinding())
        return -1;
    DialogRecord record;
    record.templateId = templateId;
    record.owner = owner;
    record.param = param;
    record.openedAtMs = nowMs_;
    const DialogTemplate* found = resources_.findDialog(templateId);
    // A template that is not found is still recorded, as opened and closed at the same instant
    // with result -1.
    if (found == nullptr) {
        record.closedAtMs = nowMs_;
        record.result = -1;
        dialogHistory_.push_back(record);
        return -1;
    }
    if (owner != noWindow && !windows_.contains(owner))
        problem("runModalDialog: template " + std::to_string(templateId) + " owned by no window " + handleText(owner));

    const WindowHandle handle = makeDialogWindow(*found, owner, std::move(procedure));
    record.handle = handle;
    // Kept as an index because dialogs opened inside the nested loop push more entries onto
    // dialogHistory_.
    const std::size_t historyIndex = dialogHistory_.size();
    dialogHistory_.push_back(record);
    // openDialogs_ is kept in opening order, and openDialog searches it from the newest end.
    openDialogs_.push_back(handle);
    // Sends initDialog to the procedure first, then runs the test handlers registered for this
    // template.
    initDialogWindow(handle, param);

    // The nested loop has no deadline: it runs until endDialog marks the window. If the loop
    // returns without that mark, the result is -1.
    runLoop([this, handle] { return windows_.at(handle)->ended; }, std::nullopt);
    const Window& ending = *windows_.at(handle);
    // The result is read before closeDialog, because closeDialog erases the window record.
    const int result = ending.ended ? ending.result : -1;
    closeDialog(handle);
    dialogHistory_[historyIndex].closedAtMs = nowMs_;
    dialogHistory_[historyIndex].result = result;
    return result;
}

WindowHandle HeadlessPlatform::makeDialogWindow(const DialogTemplate& found, WindowHandle owner, Procedure procedure)
{
    auto window = std::make_unique<Window>();
    window->kind = Window::Kind::dialog;
    window->procedure = std::make_shared<Procedure>(std::move(procedure));
    window->title = found.title;
    window->templateId = found.id;
    window->owner = owner;
    // Dialog units by the recording canvas's font.
    window->dialogSize = dialogSizeInPixels(found, {recordingCharWidth, recordingAscent + recordingDescent});
    window->defaultButton = defaultButtonId(found);
    const LocalTime today = localTime();
    for (const ControlTemplate& source : found.controls) {
        ControlState& control = window->controls.emplace_back();
        control.source = source;
        control.text = source.text;
        control.enabled = (source.style & styleDisabled) == 0;
        control.visible = (source.style & styleHidden) == 0;
        // Every control starts on today's date, but only date pickers read it.
        control.date = {today.year, today.month, today.day};
        // The first control in template order that has an id, is enabled and visible, can take the
        // focus and is a tab stop gets the initial focus.
        if (window->focusedId == -1 && source.id != -1 && control.enabled && control.visible &&
            takesFocus(source.kind) && (source.style & styleNoTabStop) == 0)
            window->focusedId = source.id;
    }
    const WindowHandle handle = nextHandle_++;
    windows_.emplace(handle, std::move(window));
    return handle;
}

void HeadlessPlatform::initDialogWindow(WindowHandle handle, std::intptr_t param)
{
    const int templateId = windows_.at(handle)->templateId;
    Message init{MessageKind::initDialog};
    init.param = param;
    dispatch(handle, init);

    // Taken out first: a handler may register others, which wait for the next opening.
    std::vector<std::function<void(DialogDriver&)>> handlers;
    // Copies the matching handlers, then drops the one-shot ones, before any handler runs.
    for (const DialogHandler& handler : dialogHandlers_)
        if (handler.templateId == templateId)
            handlers.push_back(handler.run);
    std::erase_if(dialogHandlers_, [templateId](const DialogHandler& handler) {
        return handler.once && handler.templateId == templateId;
    });
    for (const auto& handler : handlers) {
        // Each handler gets its own driver on this dialog.
        DialogDriver driver(this, handle, templateId);
        handler(driver);
    }
}

WindowHandle HeadlessPlatform::createModelessDialog(int templateId, WindowHandle owner, Procedure procedure,
                                                    std::intptr_t param)
{
    const DialogTemplate* found = resources_.findDialog(templateId);
    if (unwinding() || found == nullptr)
        return noWindow;
    if (owner != noWindow && !windows_.contains(owner))
        problem("createModelessDialog: template " + std::to_string(templateId) + " owned by no window " +
                handleText(owner));
    const WindowHandle handle = makeDialogWindow(*found, owner, std::move(procedure));
    windows_.at(handle)->modeless = true;
    initDialogWindow(handle, param);
    // If the window no longer exists once initialisation is done, noWindow is returned instead of
    // its handle.
    return windows_.contains(handle) ? handle : noWindow;
}

void HeadlessPlatform::closeDialog(WindowHandle dialog)
{
    // The window is marked before destroy is dispatched, so code running during that message can
    // tell that it is going away.
    windows_.at(dialog)->destroying = true;
    dispatch(dialog, Message{MessageKind::destroy});
    // Timers are keyed by a pair whose first member is the window; all of this dialog's timers are
    // dropped so that none fires on an erased window.
    std::erase_if(timers_, [dialog](const auto& entry) { return entry.first.first == dialog; });
    std::erase(openDialogs_, dialog);
    windows_.erase(dialog);
}

void HeadlessPlatform::endDialog(WindowHandle dialog, int result)
{
    Window* target = findDialog(dialog, "endDialog");
    // A second endDialog is ignored, so the first result is the one kept.
    if (target == nullptr || target->ended)
        return;
    target->ended = true;
    target->result = result;
    // A modeless dialog has no loop to return to: it closes once the message that ended it has
    // returned.
    if (target->modeless)
        at(nowMs_, [this, dialog] {
            // The dialog may already be gone by the time this task runs.
            if (windows_.contains(dialog))
                closeDialog(dialog);
        });
}

void HeadlessPlatform::onDialog(int templateId, std::function<void(DialogDriver&)> handler)
{
    // Stays registered and runs at every opening of the template; onNextDialog runs once.
    dialogHandlers_.push_back({templateId, false, std::move(handler)});
}

void HeadlessPlatform::onNextDialog(int templateId, std::function<void(DialogDriver&)> handler)
{
    dialogHandlers_.push_back({templateId, true, std::move(handler)});
}

std::vector<DialogDriver> HeadlessPlatform::openDialogs()
{
    std::vector<DialogDriver> drivers;
    for (WindowHandle handle : openDialogs_)
        drivers.push_back(dialog(handle));
    return drivers;
}

DialogDriver HeadlessPlatform::openDialog(int templateId)
{
    // Searches newest first and skips dialogs that have ended but whose loop has not yet closed
    // them. With no match, the driver refers to noWindow, so its actions are only reported as
    // problems.
    for (auto handle = openDialogs_.rbegin(); handle != openDialogs_.rend(); ++handle) {
        const Window& window = *windows_.at(*handle);
        if (window.templateId == templateId && !window.ended)
            return DialogDriver(this, *handle, templateId);
    }
    return DialogDriver(this, noWindow, templateId);
}

DialogDriver HeadlessPlatform::dialog(WindowHandle handle)
{
    const auto found = windows_.find(handle);
    // An unknown handle gives a driver with template id 0.
    const int templateId = found == windows_.end() ? 0 : found->second->templateId;
    return DialogDriver(this, handle, templateId);
}

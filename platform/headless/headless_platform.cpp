// The headless platform: construction, look-ups, windows, timers, the menu and status bar, the
// clock.

#include "platform/headless/headless_internal.h"

using namespace headless_internal;

// ---- Construction ----

HeadlessPlatform::HeadlessPlatform(const ResourceTable& resources, LocalTime start) : resources_(resources)
{
    // tzset reads TZ before the start time is turned into epoch milliseconds, so the conversion
    // uses the process's time zone.
    tzset();
    std::optional<std::int64_t> epochMs = toEpochMs(start);
    // A start time that cannot be represented falls back to the default start. If that fails too,
    // value_or starts the clock at epoch 0.
    if (!epochMs) {
        problem("HeadlessPlatform: the start time cannot be represented; starting at the default time");
        epochMs = toEpochMs(defaultHeadlessStart);
    }
    startEpochMs_ = epochMs.value_or(0);
}

HeadlessPlatform::~HeadlessPlatform() = default;

// ---- Problems and look-ups ----

void HeadlessPlatform::problem(std::string description) const { problems_.push_back(std::move(description)); }

// The look-up every call shares. A missing handle is described as "<operation>: no window or
// dialog <handle>" and gives nullptr, which the callers treat as "do nothing". It returns a
// non-const pointer from a const method because windows_ holds unique_ptrs.
HeadlessPlatform::Window* HeadlessPlatform::findWindow(WindowHandle window, const char* operation) const
{
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        problem(std::string(operation) + ": no window or dialog " + handleText(window));
        return nullptr;
    }
    return found->second.get();
}

HeadlessPlatform::Window* HeadlessPlatform::findMainWindow(WindowHandle window, const char* operation) const
{
    Window* found = findWindow(window, operation);
    // It finds the handle first, so a missing handle is described once, as missing, and the kind
    // mismatch is described only for a handle that exists.
    if (found != nullptr && found->kind != Window::Kind::main) {
        problem(std::string(operation) + ": " + handleText(window) + " is a dialog, not a main window");
        return nullptr;
    }
    return found;
}

HeadlessPlatform::Window* HeadlessPlatform::findDialog(WindowHandle dialog, const char* operation) const
{
    Window* found = findWindow(dialog, operation);
    if (found != nullptr && found->kind != Window::Kind::dialog) {
        problem(std::string(operation) + ": " + handleText(dialog) + " is a main window, not a dialog");
        return nullptr;
    }
    return found;
}

ControlState* HeadlessPlatform::findControl(WindowHandle dialog, int id, const char* operation) const
{
    Window* window = findDialog(dialog, operation);
    if (window == nullptr)
        return nullptr;
    // The id -1 never matches: the search is skipped and the problem recorded. With duplicate ids,
    // the first control in the template wins.
    if (id != -1)
        for (ControlState& control : window->controls)
            if (control.source.id == id)
                return &control;
    problem(std::string(operation) + ": dialog " + handleText(dialog) + " (template " +
            std::to_string(window->templateId) + ") has no control " + std::to_string(id));
    return nullptr;
}

ControlState* HeadlessPlatform::findControlOfKind(WindowHandle dialog, int id, ControlKind kind,
                                                  const char* operation) const
{
    ControlState* control = findControl(dialog, id, operation);
    // A kind mismatch gives nullptr, so callers never act on a control of another kind.
    if (control != nullptr && control->source.kind != kind) {
        problem(std::string(operation) + ": control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a " + kindName(kind));
        return nullptr;
    }
    return control;
}

MenuEntry* HeadlessPlatform::findMenuCommand(Window& window, int commandId, const char* operation) const
{
    // Only command entries match; other entries with the same id are passed over.
    for (MenuEntry& entry : window.menu)
        if (entry.kind == MenuItemTemplate::Kind::command && entry.id == commandId)
            return &entry;
    problem(std::string(operation) + ": the menu has no command " + std::to_string(commandId));
    return nullptr;
}

// ---- Windows ----

WindowHandle HeadlessPlatform::createMainWindow(const MainWindowSpec& spec, Procedure procedure)
{
    // One-shot: the flag is cleared, no handle is used up and no procedure runs.
    if (failNextMainWindow_) {
        failNextMainWindow_ = false;
        return noWindow;
    }
    auto window = std::make_unique<Window>();
    window->kind = Window::Kind::main;
    // Shared, so dispatch can hold the procedure alive while it runs.
    window->procedure = std::make_shared<Procedure>(std::move(procedure));
    window->title = spec.title;
    // A menu id of 0 means no menu and no problem.
    if (spec.menuId != 0) {
        if (const MenuTemplate* menu = resources_.findMenu(spec.menuId))
            flattenMenu(menu->menus, 0, window->menu);
        else
            problem("createMainWindow: no menu " + std::to_string(spec.menuId) + " in the resources");
    }
    // Registered before create is dispatched, so the procedure can already use its own handle
    // during create.
    const WindowHandle handle = nextHandle_++;
    windows_.emplace(handle, std::move(window));
    dispatch(handle, Message{MessageKind::create});
    return handle;
}

void HeadlessPlatform::destroyWindow(WindowHandle window)
{
    Window* target = findWindow(window, "destroyWindow");
    if (target == nullptr)
        return;
    if (target->kind == Window::Kind::dialog) {
        problem("destroyWindow: " + handleText(window) + " is a dialog; a dialog ends with endDialog");
        return;
    }
    // A destroyWindow made again during its own destroy returns here.
    if (target->destroying)
        return;
    target->destroying = true;
    // Its dialogs cannot outlive it: they unwind as their loops regain control.
    for (WindowHandle dialog : openDialogs_) {
        Window& open = *windows_.at(dialog);
        if (open.owner == window && !open.ended) {
            open.ended = true;
            open.result = -1;
        }
    }
    // The handles are collected first, so the loop over windows_ finishes before any closeDialog
    // runs.
    std::vector<WindowHandle> modeless;
    for (const auto& [handle, open] : windows_)
        if (open->modeless && open->owner == window)
            modeless.push_back(handle);
    for (const WindowHandle dialog : modeless)
        closeDialog(dialog);
    // The procedure gets destroy while its window and timers still exist. Only then are its timers
    // erased, keyed by window, and the window itself.
    dispatch(window, Message{MessageKind::destroy});
    std::erase_if(timers_, [window](const auto& entry) { return entry.first.first == window; });
    windows_.erase(window);
}

void HeadlessPlatform::showMaximized(WindowHandle window)
{
    Window* target = findMainWindow(window, "showMaximized");
    if (target == nullptr)
        return;
    // Showing only marks the paint as pending; a later step or updateWindow paints.
    target->shown = true;
    target->paintPending = true;
    Message size{MessageKind::size};
    size.width = target->client.width;
    size.height = target->client.height;
    dispatch(window, size);
}

void HeadlessPlatform::setClientSize(WindowHandle window, int width, int height)
{
    Window* target = findMainWindow(window, "setClientSize");
    if (target == nullptr)
        return;
    // A negative size is clamped and described once: (-5, 300) becomes (0, 300).
    if (width < 0 || height < 0) {
        problem("setClientSize: a negative size counts as 0");
        width = std::max(width, 0);
        height = std::max(height, 0);
    }
    target->client = {width, height};
    // A hidden window gets no pending paint; showMaximized asks for one when it shows it.
    if (target->shown)
        target->paintPending = true;
    Message size{MessageKind::size};
    size.width = width;
    size.height = height;
    dispatch(window, size);
}

void HeadlessPlatform::setWindowTitle(WindowHandle window, const std::string& title)
{
    if (Window* target = findWindow(window, "setWindowTitle"))
        target->title = title;
}

std::string HeadlessPlatform::windowTitle(WindowHandle window) const
{
    const Window* target = findWindow(window, "windowTitle");
    return target == nullptr ? std::string() : target->title;
}

Size HeadlessPlatform::clientSize(WindowHandle window) const
{
    const Window* target = findWindow(window, "clientSize");
    if (target == nullptr)
        return {};
    // A dialog reports its dialog size, since only main windows have a client size here.
    return target->kind == Window::Kind::main ? target->client : target->dialogSize;
}

void HeadlessPlatform::invalidate(WindowHandle window, Erase)
{
    // Dialogs draw nothing of their own: only main windows paint.
    if (Window* target = findWindow(window, "invalidate"); target != nullptr && target->kind == Window::Kind::main)
        target->paintPending = true;
}

void HeadlessPlatform::updateWindow(WindowHandle window)
{
    const Window* target = findWindow(window, "updateWindow");
    // The same conditions step uses, so a paint here matches the paint the loop would do.
    if (target != nullptr && target->kind == Window::Kind::main && target->shown && target->paintPending &&
        !target->destroying)
        paint(window);
}

std::optional<std::vector<std::uint8_t>> HeadlessPlatform::windowPicturePng(WindowHandle window, const PixelRect& area)
{
    const Window* target = findMainWindow(window, "windowPicturePng");
    if (target == nullptr)
        return std::nullopt;
    // As on screen: the picture shows the paint that was pending.
    updateWindow(window);
    // The area is recorded even when no picture is given for it afterwards.
    windowPictureAreas_.push_back(area);
    const auto found = windows_.find(window); // the paint may have destroyed it
    if (found == windows_.end())
        return std::nullopt;
    const Size client = found->second->client;
    // With a client of 1280 by 720, an area starting at x 2000 does not intersect it: no picture,
    // and the script stays for the next call.
    if (area.intersected({0, 0, client.width, client.height}).empty() || scriptedPictures_.empty())
        return std::nullopt;
    std::vector<std::uint8_t> png = std::move(scriptedPictures_.front());
    scriptedPictures_.pop_front();
    return png;
}

bool HeadlessPlatform::windowExists(WindowHandle window) const { return windows_.contains(window); }

bool HeadlessPlatform::isShown(WindowHandle window) const
{
    const Window* target = findMainWindow(window, "isShown");
    return target != nullptr && target->shown;
}

bool HeadlessPlatform::isPaintPending(WindowHandle window) const
{
    const Window* target = findMainWindow(window, "isPaintPending");
    return target != nullptr && target->paintPending;
}

int HeadlessPlatform::paintCount(WindowHandle window) const
{
    const Window* target = findMainWindow(window, "paintCount");
    return target == nullptr ? 0 : target->paintCount;
}

const RecordingCanvas* HeadlessPlatform::lastPaint(WindowHandle window) const
{
    const Window* target = findMainWindow(window, "lastPaint");
    return target == nullptr ? nullptr : target->lastPaint.get();
}

void HeadlessPlatform::pressKey(WindowHandle window, int keyCode)
{
    // Posted, so the key arrives on the next step, after any messages already queued.
    if (findMainWindow(window, "pressKey") != nullptr)
        post(window, Message{MessageKind::keyDown, keyCode});
}

void HeadlessPlatform::typeCharacter(WindowHandle window, int code)
{
    if (findMainWindow(window, "typeCharacter") != nullptr)
        post(window, Message{MessageKind::character, code});
}

void HeadlessPlatform::requestClose(WindowHandle window)
{
    if (findMainWindow(window, "requestClose") != nullptr)
        post(window, Message{MessageKind::close});
}

void HeadlessPlatform::chooseMenuItem(WindowHandle window, int commandId)
{
    Window* target = findMainWindow(window, "chooseMenuItem");
    // An id that is not a command of the menu is described and posts nothing.
    if (target != nullptr && findMenuCommand(*target, commandId, "chooseMenuItem") != nullptr)
        post(window, Message::command(commandId));
}

// ---- Timers ----

void HeadlessPlatform::setTimer(WindowHandle window, int id, int periodMs)
{
    if (findWindow(window, "setTimer") == nullptr)
        return;
    // At least 1 ms, so that a ticking timer always moves the clock.
    const int period = std::max(periodMs, 1);
    // Setting a timer that runs already replaces its schedule: the first tick comes one period
    // from now. A period of 0 or below counts as 1.
    timers_[{window, id}] = {period, nowMs_ + period, nextOrder_++};
}

// Erasing a timer that does not run records no problem. During its own tick this holds, since step
// re-armed it before the dispatch.
void HeadlessPlatform::killTimer(WindowHandle window, int id) { timers_.erase({window, id}); }

std::optional<int> HeadlessPlatform::timerPeriod(WindowHandle window, int id) const
{
    const auto found = timers_.find({window, id});
    if (found == timers_.end())
        return std::nullopt;
    return found->second.periodMs;
}

// Ids come out in ascending order, because timers_ is sorted by window, then id.
std::vector<int> HeadlessPlatform::timerIds(WindowHandle window) const
{
    std::vector<int> ids;
    for (const auto& [key, timer] : timers_)
        if (key.first == window)
            ids.push_back(key.second);
    return ids;
}

// ---- Menu and status bar ----

void HeadlessPlatform::checkMenuItem(WindowHandle window, int commandId, bool checked)
{
    if (Window* target = findMainWindow(window, "checkMenuItem"))
        if (MenuEntry* entry = findMenuCommand(*target, commandId, "checkMenuItem"))
            entry->checked = checked;
}

bool HeadlessPlatform::isMenuItemChecked(WindowHandle window, int commandId) const
{
    Window* target = findMainWindow(window, "isMenuItemChecked");
    if (target == nullptr)
        return false;
    const MenuEntry* entry = findMenuCommand(*target, commandId, "isMenuItemChecked");
    return entry != nullptr && entry->checked;
}

std::vector<MenuEntry> HeadlessPlatform::menuItems(WindowHandle window) const
{
    const Window* target = findMainWindow(window, "menuItems");
    return target == nullptr ? std::vector<MenuEntry>() : target->menu;
}

void HeadlessPlatform::createStatusBar(WindowHandle window, int)
{
    if (Window* target = findMainWindow(window, "createStatusBar")) {
        target->hasStatusBar = true;
        // The id is ignored; a new status bar starts with one part, given as {-1}.
        target->statusParts = {-1};
    }
}

void HeadlessPlatform::setStatusParts(WindowHandle window, const std::vector<int>& rightEdges)
{
    Window* target = findMainWindow(window, "setStatusParts");
    if (target == nullptr)
        return;
    if (!target->hasStatusBar) {
        problem("setStatusParts: window " + handleText(window) + " has no status bar");
        return;
    }
    target->statusParts = rightEdges;
}

void HeadlessPlatform::setStatusText(WindowHandle window, int part, const std::string& text)
{
    Window* target = findMainWindow(window, "setStatusText");
    if (target == nullptr)
        return;
    // Only negative part numbers are refused; a part is not checked against statusParts, since the
    // texts are kept in a map by number.
    if (!target->hasStatusBar || part < 0) {
        problem("setStatusText: window " + handleText(window) + " has no status bar part " + std::to_string(part));
        return;
    }
    target->statusTexts[part] = text;
}

std::string HeadlessPlatform::statusText(WindowHandle window, int part) const
{
    const Window* target = findMainWindow(window, "statusText");
    if (target == nullptr)
        return {};
    const auto found = target->statusTexts.find(part);
    // A part never set reads as empty text.
    return found == target->statusTexts.end() ? std::string() : found->second;
}

int HeadlessPlatform::statusBarWidth(WindowHandle window) const
{
    const Window* target = findMainWindow(window, "statusBarWidth");
    if (target == nullptr)
        return 0;
    if (!target->hasStatusBar) {
        problem("statusBarWidth: window " + handleText(window) + " has no status bar");
        return 0;
    }
    // The width follows the client width, so setClientSize changes it.
    return target->client.width;
}

std::vector<int> HeadlessPlatform::statusParts(WindowHandle window) const
{
    const Window* target = findMainWindow(window, "statusParts");
    return target == nullptr ? std::vector<int>() : target->statusParts;
}

bool HeadlessPlatform::hasStatusBar(WindowHandle window) const
{
    const Window* target = findMainWindow(window, "hasStatusBar");
    return target != nullptr && target->hasStatusBar;
}

// ---- The clock ----

LocalTime HeadlessPlatform::localTime() const { return fromEpochMs(startEpochMs_ + nowMs_); }

// Whole seconds of the start plus the virtual time: 1,700,000,000,500 ms gives 1,700,000,000.
std::int64_t HeadlessPlatform::epochSeconds() const { return floorDivide(startEpochMs_ + nowMs_, 1000); }

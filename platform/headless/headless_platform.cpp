#include "headless_platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>

struct HeadlessPlatform::Window {
    enum class Kind { main, dialog };
    Kind kind = Kind::main;
    // Shared so that a procedure that destroys its own window keeps running to its end.
    std::shared_ptr<Procedure> procedure;
    std::string title;
    bool destroying = false;

    // Main window.
    Size client = defaultHeadlessClientSize;
    bool shown = false;
    bool paintPending = false;
    int paintCount = 0;
    std::unique_ptr<RecordingCanvas> lastPaint;
    std::vector<MenuEntry> menu;
    bool hasStatusBar = false;
    std::vector<int> statusParts;
    std::map<int, std::string> statusTexts;

    // Dialog.
    int templateId = 0;
    WindowHandle owner = noWindow;
    Size dialogSize;
    std::vector<ControlState> controls;
    int focusedId = -1;
    bool ended = false;
    int result = 0;
};

namespace {

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor)
{
    std::int64_t quotient = value / divisor;
    if (value % divisor != 0 && value < 0)
        --quotient;
    return quotient;
}

std::optional<std::int64_t> toEpochMs(const LocalTime& time)
{
    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    fields.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return static_cast<std::int64_t>(seconds) * 1000 + std::clamp(time.millisecond, 0, 999);
}

LocalTime fromEpochMs(std::int64_t epochMs)
{
    const std::int64_t seconds = floorDivide(epochMs, 1000);
    const auto clock = static_cast<std::time_t>(seconds);
    std::tm fields{};
    localtime_r(&clock, &fields);
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_wday, fields.tm_mday,
            fields.tm_hour,        fields.tm_min,     fields.tm_sec,  static_cast<int>(epochMs - seconds * 1000)};
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool isValidDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// 0 = Sunday.
int dayOfWeek(int year, int month, int day)
{
    static constexpr int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        --year;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

std::string padded(int value, int digits)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

// The date picker's display format: y (yy: two digits, yyyy: four, else the whole year),
// M (MM: two digits, MMM: short name, MMMM: full name), d (dd: two digits, ddd and dddd:
// the weekday), text in single quotes taken as it stands ('' is a quote); anything else
// is copied.
std::string formatPickerDate(const std::string& format, const PickerDate& date)
{
    static constexpr const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
    static constexpr const char* weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
    std::string out;
    for (const DateFormatPart& part : parseDateFormat(format)) {
        const int run = part.run;
        if (part.field == 0) {
            out += part.literal;
        } else if (part.field == 'y') {
            out += run == 2 ? padded(date.year % 100, 2) : padded(date.year, run >= 4 ? 4 : 1);
        } else if (part.field == 'M') {
            if (run >= 4)
                out += months[date.month - 1];
            else if (run == 3)
                out += std::string(months[date.month - 1]).substr(0, 3);
            else
                out += padded(date.month, run);
        } else {
            const char* weekday = weekdays[dayOfWeek(date.year, date.month, date.day)];
            if (run >= 4)
                out += weekday;
            else if (run == 3)
                out += std::string(weekday).substr(0, 3);
            else
                out += padded(date.day, run);
        }
    }
    return out;
}

const char* kindName(ControlKind kind)
{
    switch (kind) {
    case ControlKind::label: return "label";
    case ControlKind::edit: return "edit field";
    case ControlKind::button: return "button";
    case ControlKind::groupBox: return "group box";
    case ControlKind::progressBar: return "progress bar";
    case ControlKind::trackbar: return "trackbar";
    case ControlKind::listView: return "list view";
    case ControlKind::comboBox: return "combo box";
    case ControlKind::datePicker: return "date picker";
    case ControlKind::upDown: return "up-down control";
    }
    return "control";
}

bool takesFocus(ControlKind kind)
{
    switch (kind) {
    case ControlKind::edit:
    case ControlKind::button:
    case ControlKind::trackbar:
    case ControlKind::listView:
    case ControlKind::comboBox:
    case ControlKind::datePicker: return true;
    default: return false;
    }
}

bool fitsButtons(Answer answer, MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::ok: return answer == Answer::ok;
    case MessageButtons::okCancel: return answer == Answer::ok || answer == Answer::cancel;
    case MessageButtons::yesNo: return answer == Answer::yes || answer == Answer::no;
    }
    return false;
}

void clampTrack(TrackState& track)
{
    // An empty range (top below bottom, as for a log with no records) holds the bottom.
    track.position = track.high >= track.low ? std::clamp(track.position, track.low, track.high) : track.low;
}

void flattenMenu(const std::vector<MenuItemTemplate>& items, int depth, std::vector<MenuEntry>& out)
{
    for (const MenuItemTemplate& item : items) {
        out.push_back({item.kind, item.id, item.text, item.checked, depth});
        flattenMenu(item.items, depth + 1, out);
    }
}

std::string handleText(WindowHandle handle) { return std::to_string(handle); }

} // namespace

// ---- DialogDriver ----

bool DialogDriver::isOpen() const
{
    if (platform_ == nullptr)
        return false;
    const auto found = platform_->windows_.find(dialog_);
    return found != platform_->windows_.end() && found->second->kind == HeadlessPlatform::Window::Kind::dialog &&
           !found->second->ended;
}

WindowHandle DialogDriver::owner() const
{
    if (platform_ == nullptr)
        return noWindow;
    const auto found = platform_->windows_.find(dialog_);
    return found == platform_->windows_.end() ? noWindow : found->second->owner;
}

void DialogDriver::typeText(int id, std::string_view text) const
{
    if (platform_ != nullptr)
        platform_->userType(dialog_, id, text);
}

void DialogDriver::press(int id) const
{
    if (platform_ != nullptr)
        platform_->userPress(dialog_, id);
}

void DialogDriver::pressEnter() const
{
    if (platform_ != nullptr)
        platform_->userPressEnter(dialog_);
}

void DialogDriver::pressEscape() const
{
    if (platform_ != nullptr)
        platform_->userPressEscape(dialog_);
}

void DialogDriver::focus(int id) const
{
    if (platform_ != nullptr)
        platform_->userFocus(dialog_, id);
}

void DialogDriver::clickListRow(int id, int row) const
{
    if (platform_ != nullptr)
        platform_->userClickListRow(dialog_, id, row);
}

void DialogDriver::moveTrack(int id, int position, int scrollCode) const
{
    if (platform_ != nullptr)
        platform_->userMoveTrack(dialog_, id, position, scrollCode);
}

void DialogDriver::chooseComboItem(int id, int index) const
{
    if (platform_ != nullptr)
        platform_->userChooseComboItem(dialog_, id, index);
}

void DialogDriver::pickDate(int id, int year, int month, int day) const
{
    if (platform_ != nullptr)
        platform_->userPickDate(dialog_, id, year, month, day);
}

void DialogDriver::spin(int id, int steps) const
{
    if (platform_ != nullptr)
        platform_->userSpin(dialog_, id, steps);
}

void DialogDriver::after(std::int64_t ms, std::function<void()> action) const
{
    if (platform_ != nullptr)
        platform_->scheduleFor(dialog_, platform_->nowMs_ + ms, std::move(action));
}

ControlState DialogDriver::control(int id) const
{
    if (platform_ == nullptr)
        return {};
    const ControlState* control = platform_->findControl(dialog_, id, "control");
    return control == nullptr ? ControlState{} : *control;
}

std::string DialogDriver::text(int id) const
{
    return platform_ == nullptr ? std::string() : platform_->itemText(dialog_, id);
}

bool DialogDriver::isEnabled(int id) const { return platform_ != nullptr && platform_->isItemEnabled(dialog_, id); }

bool DialogDriver::isVisible(int id) const { return platform_ != nullptr && platform_->isItemVisible(dialog_, id); }

bool DialogDriver::isModified(int id) const { return platform_ != nullptr && platform_->itemModified(dialog_, id); }

int DialogDriver::focusedId() const { return platform_ == nullptr ? -1 : platform_->focusedItem(dialog_); }

std::string DialogDriver::title() const
{
    return platform_ == nullptr ? std::string() : platform_->windowTitle(dialog_);
}

// ---- Construction ----

HeadlessPlatform::HeadlessPlatform(const ResourceTable& resources, LocalTime start) : resources_(resources)
{
    tzset();
    std::optional<std::int64_t> epochMs = toEpochMs(start);
    if (!epochMs) {
        problem("HeadlessPlatform: the start time cannot be represented; starting at the default time");
        epochMs = toEpochMs(defaultHeadlessStart);
    }
    startEpochMs_ = epochMs.value_or(0);
}

HeadlessPlatform::~HeadlessPlatform() = default;

// ---- Problems and look-ups ----

void HeadlessPlatform::problem(std::string description) const { problems_.push_back(std::move(description)); }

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
    if (control != nullptr && control->source.kind != kind) {
        problem(std::string(operation) + ": control " + std::to_string(id) + " is a " +
                kindName(control->source.kind) + ", not a " + kindName(kind));
        return nullptr;
    }
    return control;
}

MenuEntry* HeadlessPlatform::findMenuCommand(Window& window, int commandId, const char* operation) const
{
    for (MenuEntry& entry : window.menu)
        if (entry.kind == MenuItemTemplate::Kind::command && entry.id == commandId)
            return &entry;
    problem(std::string(operation) + ": the menu has no command " + std::to_string(commandId));
    return nullptr;
}

// ---- The loop ----

void HeadlessPlatform::setNow(std::int64_t timeMs)
{
    if (timeMs > nowMs_) {
        nowMs_ = timeMs;
        stepsWithoutTime_ = 0;
    }
}

void HeadlessPlatform::stop(StopReason reason)
{
    if (stopReason_ == StopReason::none)
        stopReason_ = reason;
}

std::intptr_t HeadlessPlatform::dispatch(WindowHandle window, const Message& message)
{
    const auto found = windows_.find(window);
    if (found == windows_.end())
        return 0;
    const std::shared_ptr<Procedure> procedure = found->second->procedure;
    if (!procedure || !*procedure)
        return 0;
    return (*procedure)(window, message);
}

void HeadlessPlatform::paint(WindowHandle window)
{
    Window& target = *windows_.at(window);
    target.paintPending = false;
    ++target.paintCount;
    // Held here, not in the window, until the paint returns: a nested paint must not free
    // the canvas this one draws on.
    auto canvas = std::make_unique<RecordingCanvas>(target.client.width, target.client.height);
    Message message{MessageKind::paint};
    message.canvas = canvas.get();
    dispatch(window, message);
    const auto found = windows_.find(window);
    if (found != windows_.end())
        found->second->lastPaint = std::move(canvas);
}

HeadlessPlatform::StepResult HeadlessPlatform::step(std::optional<std::int64_t> limitMs)
{
    // A termination signal goes ahead of everything queued before it.
    if (terminationPending_.exchange(false)) {
        if (!terminationHandler_) {
            problem("raiseTerminationSignal: no termination handler is set");
            return StepResult::worked;
        }
        const std::function<void()> handler = terminationHandler_;
        handler();
        return StepResult::worked;
    }

    std::optional<Posted> next;
    {
        const std::lock_guard lock(postedMutex_);
        if (!posted_.empty()) {
            next = std::move(posted_.front());
            posted_.pop_front();
        }
    }
    if (next) {
        dispatch(next->window, next->message); // a window gone by now drops it
        return StepResult::worked;
    }

    for (const auto& [handle, window] : windows_) {
        if (window->kind == Window::Kind::main && window->shown && window->paintPending && !window->destroying) {
            paint(handle);
            return StepResult::worked;
        }
    }

    // The earliest timed item; a dialog's actions die with the dialog.
    std::erase_if(actions_, [this](const Action& action) {
        if (action.dialog == noWindow)
            return false;
        const auto found = windows_.find(action.dialog);
        return found == windows_.end() || found->second->ended;
    });
    const TimerKey* dueTimer = nullptr;
    const Action* dueAction = nullptr;
    std::int64_t dueMs = 0;
    std::uint64_t dueOrder = 0;
    auto earlier = [&](std::int64_t ms, std::uint64_t order) {
        return (dueTimer == nullptr && dueAction == nullptr) || ms < dueMs || (ms == dueMs && order < dueOrder);
    };
    for (const auto& [key, timer] : timers_) {
        if (!ticking_.contains(key) && earlier(timer.dueMs, timer.order)) {
            dueTimer = &key;
            dueAction = nullptr;
            dueMs = timer.dueMs;
            dueOrder = timer.order;
        }
    }
    for (const Action& action : actions_) {
        if (earlier(action.dueMs, action.order)) {
            dueAction = &action;
            dueTimer = nullptr;
            dueMs = action.dueMs;
            dueOrder = action.order;
        }
    }

    const std::int64_t horizon = limitMs ? std::min(*limitMs, deadlineMs_) : deadlineMs_;
    if ((dueTimer == nullptr && dueAction == nullptr) || dueMs > horizon) {
        if (limitMs && *limitMs <= deadlineMs_)
            return StepResult::idle;
        setNow(deadlineMs_);
        stop(StopReason::deadline);
        return StepResult::worked;
    }
    setNow(dueMs);

    if (dueTimer != nullptr) {
        const TimerKey key = *dueTimer;
        Timer& timer = timers_.at(key);
        // Re-armed before the procedure runs, on the timer's own schedule, so that a kill
        // inside the tick holds and a tick that overran is followed by one more at once.
        timer.dueMs = nextTickDue(timer.dueMs, timer.periodMs, nowMs_);
        timer.order = nextOrder_++;
        ticking_.insert(key);
        dispatch(key.first, Message::timer(key.second));
        ticking_.erase(key);
    } else {
        const auto found = actions_.begin() + (dueAction - actions_.data());
        const std::function<void()> run = std::move(found->run);
        actions_.erase(found);
        run();
    }
    return StepResult::worked;
}

void HeadlessPlatform::runLoop(const std::function<bool()>& done, std::optional<std::int64_t> limitMs)
{
    for (;;) {
        if (done && done())
            return;
        if (unwinding())
            return;
        if (step(limitMs) == StepResult::idle) {
            setNow(*limitMs);
            return;
        }
        // Only steps that did something count: a test polling an idle loop is no livelock.
        if (++stepsWithoutTime_ > stepLimit_)
            stop(StopReason::stepLimit);
    }
}

int HeadlessPlatform::runMessageLoop()
{
    runLoop([this] { return pendingQuit_.has_value(); }, std::nullopt);
    if (!pendingQuit_)
        return -1;
    const int code = *pendingQuit_;
    pendingQuit_.reset();
    return code;
}

void HeadlessPlatform::quit(int exitCode)
{
    if (!pendingQuit_)
        pendingQuit_ = exitCode;
}

void HeadlessPlatform::advanceTo(std::int64_t timeMs) { runLoop(nullptr, std::max(timeMs, nowMs_)); }

bool HeadlessPlatform::runUntil(const std::function<bool()>& condition, std::int64_t maxMs)
{
    runLoop(condition, nowMs_ + std::max<std::int64_t>(maxMs, 0));
    return condition();
}

void HeadlessPlatform::at(std::int64_t timeMs, std::function<void()> action)
{
    actions_.push_back({timeMs, nextOrder_++, std::move(action), noWindow});
}

void HeadlessPlatform::scheduleFor(WindowHandle dialog, std::int64_t timeMs, std::function<void()> action)
{
    actions_.push_back({timeMs, nextOrder_++, std::move(action), dialog});
}

void HeadlessPlatform::post(WindowHandle window, const Message& message)
{
    const std::lock_guard lock(postedMutex_);
    posted_.push_back({window, message});
}

std::intptr_t HeadlessPlatform::send(WindowHandle window, const Message& message)
{
    if (findWindow(window, "send") == nullptr)
        return 0;
    return dispatch(window, message);
}

void HeadlessPlatform::setTerminationHandler(std::function<void()> handler)
{
    terminationHandler_ = std::move(handler);
}

void HeadlessPlatform::raiseTerminationSignal()
{
    terminationRequested_ = true;
    terminationPending_ = true;
}

// ---- Windows ----

WindowHandle HeadlessPlatform::createMainWindow(const MainWindowSpec& spec, Procedure procedure)
{
    if (failNextMainWindow_) {
        failNextMainWindow_ = false;
        return noWindow;
    }
    auto window = std::make_unique<Window>();
    window->kind = Window::Kind::main;
    window->procedure = std::make_shared<Procedure>(std::move(procedure));
    window->title = spec.title;
    if (spec.menuId != 0) {
        if (const MenuTemplate* menu = resources_.findMenu(spec.menuId))
            flattenMenu(menu->menus, 0, window->menu);
        else
            problem("createMainWindow: no menu " + std::to_string(spec.menuId) + " in the resources");
    }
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
    dispatch(window, Message{MessageKind::destroy});
    std::erase_if(timers_, [window](const auto& entry) { return entry.first.first == window; });
    windows_.erase(window);
}

void HeadlessPlatform::showMaximized(WindowHandle window)
{
    Window* target = findMainWindow(window, "showMaximized");
    if (target == nullptr)
        return;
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
    if (width < 0 || height < 0) {
        problem("setClientSize: a negative size counts as 0");
        width = std::max(width, 0);
        height = std::max(height, 0);
    }
    target->client = {width, height};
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
    if (target != nullptr && target->kind == Window::Kind::main && target->shown && target->paintPending &&
        !target->destroying)
        paint(window);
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
    timers_[{window, id}] = {period, nowMs_ + period, nextOrder_++};
}

void HeadlessPlatform::killTimer(WindowHandle window, int id) { timers_.erase({window, id}); }

std::optional<int> HeadlessPlatform::timerPeriod(WindowHandle window, int id) const
{
    const auto found = timers_.find({window, id});
    if (found == timers_.end())
        return std::nullopt;
    return found->second.periodMs;
}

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

// ---- Modal dialogs ----

int HeadlessPlatform::runModalDialog(int templateId, WindowHandle owner, Procedure procedure, std::intptr_t param)
{
    if (unwinding())
        return -1;
    DialogRecord record;
    record.templateId = templateId;
    record.owner = owner;
    record.param = param;
    record.openedAtMs = nowMs_;
    const DialogTemplate* found = resources_.findDialog(templateId);
    if (found == nullptr) {
        record.closedAtMs = nowMs_;
        record.result = -1;
        dialogHistory_.push_back(record);
        return -1;
    }
    if (owner != noWindow && !windows_.contains(owner))
        problem("runModalDialog: template " + std::to_string(templateId) + " owned by no window " + handleText(owner));

    auto window = std::make_unique<Window>();
    window->kind = Window::Kind::dialog;
    window->procedure = std::make_shared<Procedure>(std::move(procedure));
    window->title = found->title;
    window->templateId = templateId;
    window->owner = owner;
    // Dialog units by the font model: a quarter of the character width, an eighth of its height.
    window->dialogSize = {found->width * recordingCharWidth / 4,
                          found->height * (recordingAscent + recordingDescent) / 8};
    const LocalTime today = localTime();
    for (const ControlTemplate& source : found->controls) {
        ControlState& control = window->controls.emplace_back();
        control.source = source;
        control.text = source.text;
        control.enabled = (source.style & styleDisabled) == 0;
        control.visible = (source.style & styleHidden) == 0;
        control.date = {today.year, today.month, today.day};
        if (window->focusedId == -1 && source.id != -1 && control.enabled && control.visible &&
            takesFocus(source.kind))
            window->focusedId = source.id;
    }

    const WindowHandle handle = nextHandle_++;
    record.handle = handle;
    const std::size_t historyIndex = dialogHistory_.size();
    dialogHistory_.push_back(record);
    windows_.emplace(handle, std::move(window));
    openDialogs_.push_back(handle);

    Message init{MessageKind::initDialog};
    init.param = param;
    dispatch(handle, init);

    // Taken out first: a handler may register others, which wait for the next opening.
    std::vector<std::function<void(DialogDriver&)>> handlers;
    for (const DialogHandler& handler : dialogHandlers_)
        if (handler.templateId == templateId)
            handlers.push_back(handler.run);
    std::erase_if(dialogHandlers_, [templateId](const DialogHandler& handler) {
        return handler.once && handler.templateId == templateId;
    });
    for (const auto& handler : handlers) {
        DialogDriver driver(this, handle, templateId);
        handler(driver);
    }

    runLoop([this, handle] { return windows_.at(handle)->ended; }, std::nullopt);
    const Window& ending = *windows_.at(handle);
    const int result = ending.ended ? ending.result : -1;
    closeDialog(handle);
    dialogHistory_[historyIndex].closedAtMs = nowMs_;
    dialogHistory_[historyIndex].result = result;
    return result;
}

void HeadlessPlatform::closeDialog(WindowHandle dialog)
{
    windows_.at(dialog)->destroying = true;
    dispatch(dialog, Message{MessageKind::destroy});
    std::erase_if(timers_, [dialog](const auto& entry) { return entry.first.first == dialog; });
    std::erase(openDialogs_, dialog);
    windows_.erase(dialog);
}

void HeadlessPlatform::endDialog(WindowHandle dialog, int result)
{
    Window* target = findDialog(dialog, "endDialog");
    if (target == nullptr || target->ended)
        return;
    target->ended = true;
    target->result = result;
}

void HeadlessPlatform::onDialog(int templateId, std::function<void(DialogDriver&)> handler)
{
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
    const int templateId = found == windows_.end() ? 0 : found->second->templateId;
    return DialogDriver(this, handle, templateId);
}

// ---- Controls, as the procedures use them ----

void HeadlessPlatform::setItemText(WindowHandle dialog, int id, const std::string& text)
{
    ControlState* control = findControl(dialog, id, "setItemText");
    if (control == nullptr)
        return;
    if (control->source.kind == ControlKind::datePicker) {
        problem("setItemText: a date picker's text follows its date (control " + std::to_string(id) + ")");
        return;
    }
    control->text = text;
    control->modified = false;
    control->allSelected = false;
}

std::string HeadlessPlatform::itemText(WindowHandle dialog, int id) const
{
    const ControlState* control = findControl(dialog, id, "itemText");
    if (control == nullptr)
        return {};
    if (control->source.kind == ControlKind::datePicker)
        return formatPickerDate(control->dateFormat, control->date);
    return control->text;
}

void HeadlessPlatform::setItemTextLimit(WindowHandle dialog, int id, int maxCharacters)
{
    ControlState* control = findControl(dialog, id, "setItemTextLimit");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::edit && control->source.kind != ControlKind::comboBox) {
        problem("setItemTextLimit: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a field");
        return;
    }
    control->textLimit = std::max(maxCharacters, 0);
}

void HeadlessPlatform::enableItem(WindowHandle dialog, int id, bool enabled)
{
    if (ControlState* control = findControl(dialog, id, "enableItem"))
        control->enabled = enabled;
}

bool HeadlessPlatform::isItemEnabled(WindowHandle dialog, int id) const
{
    const ControlState* control = findControl(dialog, id, "isItemEnabled");
    return control != nullptr && control->enabled;
}

void HeadlessPlatform::showItem(WindowHandle dialog, int id, bool shown)
{
    if (ControlState* control = findControl(dialog, id, "showItem"))
        control->visible = shown;
}

bool HeadlessPlatform::isItemVisible(WindowHandle dialog, int id) const
{
    const ControlState* control = findControl(dialog, id, "isItemVisible");
    return control != nullptr && control->visible;
}

void HeadlessPlatform::focusItem(WindowHandle dialog, int id)
{
    // Moving the focus by program sends nothing: the procedure knows what it did.
    if (findControl(dialog, id, "focusItem") != nullptr)
        windows_.at(dialog)->focusedId = id;
}

int HeadlessPlatform::focusedItem(WindowHandle dialog) const
{
    const Window* window = findDialog(dialog, "focusedItem");
    return window == nullptr ? -1 : window->focusedId;
}

void HeadlessPlatform::selectAllItemText(WindowHandle dialog, int id)
{
    ControlState* control = findControl(dialog, id, "selectAllItemText");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::edit && control->source.kind != ControlKind::comboBox) {
        problem("selectAllItemText: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a field");
        return;
    }
    control->allSelected = true;
}

bool HeadlessPlatform::itemModified(WindowHandle dialog, int id) const
{
    const ControlState* control = findControl(dialog, id, "itemModified");
    return control != nullptr && control->modified;
}

void HeadlessPlatform::setItemModified(WindowHandle dialog, int id, bool modified)
{
    if (ControlState* control = findControl(dialog, id, "setItemModified"))
        control->modified = modified;
}

void HeadlessPlatform::setProgressRange(WindowHandle dialog, int id, int low, int high)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "setProgressRange");
    if (control == nullptr)
        return;
    ProgressState& progress = control->progress;
    progress.low = low;
    progress.high = high;
    progress.position = high >= low ? std::clamp(progress.position, low, high) : low;
}

void HeadlessPlatform::setProgressStep(WindowHandle dialog, int id, int step)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "setProgressStep"))
        control->progress.step = step;
}

void HeadlessPlatform::stepProgress(WindowHandle dialog, int id)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "stepProgress");
    if (control == nullptr)
        return;
    ProgressState& progress = control->progress;
    if (progress.high <= progress.low) {
        progress.position = progress.low;
        return;
    }
    // The range low..high counted as a circle: one step past the top lands on the bottom.
    const std::int64_t span = static_cast<std::int64_t>(progress.high) - progress.low + 1;
    std::int64_t offset = (static_cast<std::int64_t>(progress.position) - progress.low + progress.step) % span;
    if (offset < 0)
        offset += span;
    progress.position = static_cast<int>(progress.low + offset);
}

void HeadlessPlatform::setProgressPosition(WindowHandle dialog, int id, int position)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "setProgressPosition");
    if (control == nullptr)
        return;
    const ProgressState& progress = control->progress;
    control->progress.position =
        progress.high >= progress.low ? std::clamp(position, progress.low, progress.high) : progress.low;
}

int HeadlessPlatform::progressPosition(WindowHandle dialog, int id) const
{
    const ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "progressPosition");
    return control == nullptr ? 0 : control->progress.position;
}

void HeadlessPlatform::setTrackRange(WindowHandle dialog, int id, int low, int high)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::trackbar, "setTrackRange");
    if (control == nullptr)
        return;
    control->track.low = low;
    control->track.high = high;
    clampTrack(control->track);
}

void HeadlessPlatform::setTrackTickFrequency(WindowHandle dialog, int id, int frequency)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::trackbar, "setTrackTickFrequency"))
        control->track.tickFrequency = frequency;
}

void HeadlessPlatform::setTrackSelection(WindowHandle dialog, int id, int start, int end)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::trackbar, "setTrackSelection");
    if (control == nullptr)
        return;
    control->track.selectionStart = start;
    control->track.selectionEnd = end;
}

void HeadlessPlatform::setTrackPosition(WindowHandle dialog, int id, int position)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::trackbar, "setTrackPosition");
    if (control == nullptr)
        return;
    control->track.position = position;
    clampTrack(control->track);
}

int HeadlessPlatform::trackPosition(WindowHandle dialog, int id) const
{
    const ControlState* control = findControlOfKind(dialog, id, ControlKind::trackbar, "trackPosition");
    return control == nullptr ? 0 : control->track.position;
}

void HeadlessPlatform::addListColumn(WindowHandle dialog, int id, const std::string& title, int widthPixels)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "addListColumn"))
        control->list.columns.push_back({title, widthPixels});
}

int HeadlessPlatform::addListItem(WindowHandle dialog, int id, const std::string& text)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "addListItem");
    if (control == nullptr)
        return -1;
    control->list.rows.push_back({text});
    return static_cast<int>(control->list.rows.size()) - 1;
}

void HeadlessPlatform::setListItemText(WindowHandle dialog, int id, int row, int column, const std::string& text)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "setListItemText");
    if (control == nullptr)
        return;
    auto& rows = control->list.rows;
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0) {
        problem("setListItemText: list " + std::to_string(id) + " has no cell (" + std::to_string(row) + ", " +
                std::to_string(column) + ")");
        return;
    }
    auto& cells = rows[static_cast<std::size_t>(row)];
    if (column >= static_cast<int>(cells.size()))
        cells.resize(static_cast<std::size_t>(column) + 1);
    cells[static_cast<std::size_t>(column)] = text;
}

std::string HeadlessPlatform::listItemText(WindowHandle dialog, int id, int row, int column) const
{
    const ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "listItemText");
    if (control == nullptr)
        return {};
    const auto& rows = control->list.rows;
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0) {
        problem("listItemText: list " + std::to_string(id) + " has no row " + std::to_string(row));
        return {};
    }
    const auto& cells = rows[static_cast<std::size_t>(row)];
    return column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)] : std::string();
}

int HeadlessPlatform::listItemCount(WindowHandle dialog, int id) const
{
    const ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "listItemCount");
    return control == nullptr ? 0 : static_cast<int>(control->list.rows.size());
}

int HeadlessPlatform::listFocusedItem(WindowHandle dialog, int id) const
{
    const ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "listFocusedItem");
    return control == nullptr ? -1 : control->list.focusedRow;
}

void HeadlessPlatform::addComboItem(WindowHandle dialog, int id, const std::string& text)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::comboBox, "addComboItem"))
        control->comboItems.push_back(text);
}

void HeadlessPlatform::setDateFormat(WindowHandle dialog, int id, const std::string& format)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::datePicker, "setDateFormat"))
        control->dateFormat = format;
}

void HeadlessPlatform::setDate(WindowHandle dialog, int id, int year, int month, int day)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::datePicker, "setDate");
    if (control == nullptr)
        return;
    if (!isValidDate(year, month, day)) {
        problem("setDate: no such day " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                std::to_string(day));
        return;
    }
    control->date = {year, month, day};
}

void HeadlessPlatform::setUpDownRange(WindowHandle dialog, int id, int low, int high)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::upDown, "setUpDownRange");
    if (control == nullptr)
        return;
    control->upDownLow = low;
    control->upDownHigh = high;
}

// ---- Controls, as the user drives them ----

HeadlessPlatform::Window* HeadlessPlatform::findOpenDialog(WindowHandle dialog, const char* action) const
{
    const auto found = windows_.find(dialog);
    if (found == windows_.end() || found->second->kind != Window::Kind::dialog || found->second->ended) {
        problem(std::string(action) + ": dialog " + handleText(dialog) + " is not open");
        return nullptr;
    }
    return found->second.get();
}

ControlState* HeadlessPlatform::findUserControl(WindowHandle dialog, int id, const char* action) const
{
    if (findOpenDialog(dialog, action) == nullptr)
        return nullptr;
    ControlState* control = findControl(dialog, id, action);
    if (control != nullptr && (!control->enabled || !control->visible)) {
        problem(std::string(action) + ": control " + std::to_string(id) + " is " +
                (control->enabled ? "hidden" : "disabled"));
        return nullptr;
    }
    return control;
}

void HeadlessPlatform::userFocus(WindowHandle dialog, int id)
{
    ControlState* control = findUserControl(dialog, id, "focus");
    if (control == nullptr)
        return;
    windows_.at(dialog)->focusedId = id;
    if (control->source.kind == ControlKind::edit)
        dispatch(dialog, Message::command(id, notifySetFocus));
}

void HeadlessPlatform::userType(WindowHandle dialog, int id, std::string_view text)
{
    ControlState* control = findUserControl(dialog, id, "typeText");
    if (control == nullptr)
        return;
    const ControlKind kind = control->source.kind;
    if (kind != ControlKind::edit && kind != ControlKind::comboBox) {
        problem("typeText: control " + std::to_string(id) + " is a " + kindName(kind) + ", not a field");
        return;
    }
    if ((control->source.style & styleReadOnly) != 0) {
        problem("typeText: field " + std::to_string(id) + " is read-only");
        return;
    }
    if (windows_.at(dialog)->focusedId != id) {
        userFocus(dialog, id);
        // The focus notification may have changed anything: look again.
        control = findUserControl(dialog, id, "typeText");
        if (control == nullptr)
            return;
    }
    std::string typed;
    for (const char character : text)
        if ((control->source.style & styleDigitsOnly) == 0 || std::isdigit(static_cast<unsigned char>(character)))
            typed += character;
    if (control->textLimit > 0 && static_cast<int>(typed.size()) > control->textLimit)
        typed.resize(static_cast<std::size_t>(control->textLimit));
    control->text = typed;
    control->modified = true;
    control->allSelected = false;
    dispatch(dialog, Message::command(id, notifyChanged));
}

void HeadlessPlatform::userPress(WindowHandle dialog, int id)
{
    ControlState* control = findUserControl(dialog, id, "press");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::button) {
        problem("press: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a button");
        return;
    }
    windows_.at(dialog)->focusedId = id;
    dispatch(dialog, Message::command(id, notifyClicked));
}

void HeadlessPlatform::userPressEnter(WindowHandle dialog)
{
    const Window* window = findOpenDialog(dialog, "pressEnter");
    if (window == nullptr)
        return;
    int id = commandOk;
    for (const ControlState& control : window->controls) {
        if (control.source.kind == ControlKind::button && (control.source.style & styleDefault) != 0) {
            id = control.source.id;
            break;
        }
    }
    dispatch(dialog, Message::command(id, notifyClicked));
}

void HeadlessPlatform::userPressEscape(WindowHandle dialog)
{
    if (findOpenDialog(dialog, "pressEscape") != nullptr)
        dispatch(dialog, Message::command(commandCancel, notifyClicked));
}

void HeadlessPlatform::userClickListRow(WindowHandle dialog, int id, int row)
{
    ControlState* control = findUserControl(dialog, id, "clickListRow");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::listView) {
        problem("clickListRow: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a list view");
        return;
    }
    windows_.at(dialog)->focusedId = id;
    if (row >= 0 && row < static_cast<int>(control->list.rows.size()))
        control->list.focusedRow = row;
    dispatch(dialog, Message{MessageKind::notify, id, notifyListClick});
}

void HeadlessPlatform::userMoveTrack(WindowHandle dialog, int id, int position, int scrollCode)
{
    ControlState* control = findUserControl(dialog, id, "moveTrack");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::trackbar) {
        problem("moveTrack: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a trackbar");
        return;
    }
    windows_.at(dialog)->focusedId = id;
    control->track.position = position;
    clampTrack(control->track);
    dispatch(dialog, Message{MessageKind::scroll, id, scrollCode});
}

void HeadlessPlatform::userChooseComboItem(WindowHandle dialog, int id, int index)
{
    ControlState* control = findUserControl(dialog, id, "chooseComboItem");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::comboBox) {
        problem("chooseComboItem: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a combo box");
        return;
    }
    if (index < 0 || index >= static_cast<int>(control->comboItems.size())) {
        problem("chooseComboItem: combo box " + std::to_string(id) + " has no entry " + std::to_string(index));
        return;
    }
    windows_.at(dialog)->focusedId = id;
    control->text = control->comboItems[static_cast<std::size_t>(index)];
    control->modified = true;
    control->allSelected = false;
    dispatch(dialog, Message::command(id, notifyChanged));
}

void HeadlessPlatform::userPickDate(WindowHandle dialog, int id, int year, int month, int day)
{
    ControlState* control = findUserControl(dialog, id, "pickDate");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::datePicker) {
        problem("pickDate: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a date picker");
        return;
    }
    if (!isValidDate(year, month, day)) {
        problem("pickDate: no such day " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                std::to_string(day));
        return;
    }
    windows_.at(dialog)->focusedId = id;
    control->date = {year, month, day};
}

void HeadlessPlatform::userSpin(WindowHandle dialog, int id, int steps)
{
    ControlState* control = findUserControl(dialog, id, "spin");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::upDown) {
        problem("spin: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not an up-down control");
        return;
    }
    // The buddy is the edit field before it in the template.
    std::vector<ControlState>& controls = windows_.at(dialog)->controls;
    const auto self = controls.begin() + (control - controls.data());
    const auto buddy = std::find_if(std::make_reverse_iterator(self), controls.rend(),
                                    [](const ControlState& c) { return c.source.kind == ControlKind::edit; });
    if (buddy == controls.rend()) {
        problem("spin: up-down control " + std::to_string(id) + " has no edit field before it");
        return;
    }
    const int low = std::min(control->upDownLow, control->upDownHigh);
    const int high = std::max(control->upDownLow, control->upDownHigh);
    char* end = nullptr;
    errno = 0;
    const long shown = std::strtol(buddy->text.c_str(), &end, 10);
    const long long start = (end == buddy->text.c_str() || errno != 0) ? low : shown;
    const long long value = std::clamp<long long>(start + steps, low, high);
    buddy->text = std::to_string(value);
    buddy->modified = true;
    buddy->allSelected = false;
    dispatch(dialog, Message::command(buddy->source.id, notifyChanged));
}

// ---- Message boxes and file dialogs ----

Answer HeadlessPlatform::messageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                                   MessageIcon icon, MessageButtons buttons)
{
    if (pendingQuit_)
        return escapeAnswer(buttons); // the program is ending: nobody sees it
    Answer answer = buttons == MessageButtons::yesNo ? Answer::yes : Answer::ok;
    if (owner != noWindow && !windows_.contains(owner))
        problem("messageBox: \"" + caption + "\" owned by no window " + handleText(owner));
    if (!scriptedAnswers_.empty()) {
        const Answer scripted = scriptedAnswers_.front();
        scriptedAnswers_.pop_front();
        if (fitsButtons(scripted, buttons))
            answer = scripted;
        else
            problem("messageBox: the scripted answer " + std::to_string(static_cast<int>(scripted)) +
                    " has no button in \"" + caption + "\"; answered with its first button");
    }
    const std::size_t index = messageBoxes_.size();
    messageBoxes_.push_back({owner, text, caption, icon, buttons, nowMs_, std::nullopt, answer});
    if (messageBoxDurationMs_ > 0)
        runLoop(nullptr, nowMs_ + messageBoxDurationMs_);
    if (pendingQuit_) // ended by the quit, as Esc would end it
        messageBoxes_[index].answer = answer = escapeAnswer(buttons);
    messageBoxes_[index].closedAtMs = nowMs_;
    return answer;
}

std::optional<std::string> HeadlessPlatform::openFileDialog(WindowHandle owner, const FileDialogSpec& spec)
{
    std::optional<std::string> answer;
    if (pendingQuit_)
        return answer;
    if (!scriptedFiles_.empty()) {
        answer = std::move(scriptedFiles_.front());
        scriptedFiles_.pop_front();
    }
    fileDialogs_.push_back({FileDialogKind::open, owner, spec, nowMs_, answer});
    return answer;
}

std::optional<std::string> HeadlessPlatform::saveFileDialog(WindowHandle owner, const FileDialogSpec& spec)
{
    std::optional<std::string> answer;
    if (pendingQuit_)
        return answer;
    if (!scriptedFiles_.empty()) {
        answer = std::move(scriptedFiles_.front());
        scriptedFiles_.pop_front();
    }
    fileDialogs_.push_back({FileDialogKind::save, owner, spec, nowMs_, answer});
    return answer;
}

// ---- The clock ----

LocalTime HeadlessPlatform::localTime() const { return fromEpochMs(startEpochMs_ + nowMs_); }

std::int64_t HeadlessPlatform::epochSeconds() const { return floorDivide(startEpochMs_ + nowMs_, 1000); }

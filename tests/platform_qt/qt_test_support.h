#pragma once

#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// A platform over the test process's QApplication (made in test_main.cpp).
[[nodiscard]] inline std::unique_ptr<QtPlatform> makePlatform(const ResourceTable& resources = {})
{
    static int argc = 1;
    static char name[] = "platform_qt_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QtPlatform>(argc, argv, resources);
}

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool processEventsUntil(const std::function<bool()>& condition, int timeoutMs = 3000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for a while, to show that something does not happen.
inline void processEventsFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Plays the user on the next modal widget of type T (a message box, a file dialog) once it is
// on screen. If none shows within the time, whatever modal widget there is gets rejected so that
// the test fails instead of hanging.
template <typename T>
class WhenModalShows {
public:
    explicit WhenModalShows(std::function<void(T*)> act, int timeoutMs = 3000) : act_(std::move(act))
    {
        clock_.start();
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, timeoutMs] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* widget = qobject_cast<T*>(modal); widget != nullptr && widget->isVisible()) {
                timer_.stop();
                acted_ = true;
                act_(widget);
            } else if (clock_.elapsed() > timeoutMs) {
                timer_.stop();
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
            }
        });
        timer_.start();
    }
    [[nodiscard]] bool acted() const { return acted_; }

private:
    std::function<void(T*)> act_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool acted_ = false;
};

// A dialog run by the platform with a procedure that records what it receives.
struct DialogRun {
    int result = 0;
    std::vector<Message> messages; // all but initDialog, destroy and the driver's own timer

    [[nodiscard]] long count(MessageKind kind, int id, int code) const
    {
        return std::count_if(messages.begin(), messages.end(), [&](const Message& message) {
            return message.kind == kind && message.id == id && message.code == code;
        });
    }
};

// Runs the dialog of `templateId`; once it is on screen `act` plays the program and the user,
// then the dialog is ended with 0 unless `act` ended it. `observe` sees every message as it
// arrives. A dialog still open after five seconds is ended with -99.
inline DialogRun runDialog(QtPlatform& platform, int templateId, const std::function<void(WindowHandle)>& act,
                           const std::function<void(WindowHandle, const Message&)>& observe = {})
{
    constexpr int actTimer = 9001;
    DialogRun run;
    WindowHandle handle = noWindow;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
        ADD_FAILURE() << "the dialog did not end";
        platform.endDialog(handle, -99);
    });
    watchdog.start(5000);
    run.result = platform.runModalDialog(
        templateId, noWindow,
        [&](WindowHandle dialog, const Message& message) -> std::intptr_t {
            if (message.kind == MessageKind::initDialog) {
                handle = dialog;
                platform.setTimer(dialog, actTimer, 1);
                return 1;
            }
            if (message.kind == MessageKind::timer && message.id == actTimer) {
                platform.killTimer(dialog, actTimer);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(platform.windowWidget(dialog), 2000));
                act(dialog);
                platform.endDialog(dialog, 0);
                return 0;
            }
            if (message.kind != MessageKind::destroy)
                run.messages.push_back(message);
            if (observe)
                observe(dialog, message);
            return 0;
        },
        0);
    return run;
}

template <typename T>
[[nodiscard]] T* controlOf(const QtPlatform& platform, WindowHandle dialog, int id)
{
    auto* widget = dynamic_cast<T*>(platform.controlWidget(dialog, id));
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
}

// The automatic reconnect: a line that fails is closed at once and reopened by its name every
// 2 s, without a box, until the controller answers again or the technician takes the line over.

#include "shell/shell.h"

#include "comm/port_names.h"
#include "comm/register_catalogue.h"
#include "files/atomic_file.h"
#include "resources/command_ids.h"

namespace {

constexpr int reconnectPeriodMs = 2000;
// The link test of a reopened line: the controller's version, which a poll needs first anyway.
constexpr RegisterBlock reconnectProbe = firmwarePair;

} // namespace

void Shell::toggleAutomaticReconnect()
{
    state_.autoReconnect = !state_.autoReconnect;
    platform_.checkMenuItem(mainWindow_, cmdReconnectAutomatically, state_.autoReconnect);
    // Kept with the port for the next start; a file that cannot be written leaves the choice
    // for this run only.
    (void)writeFileAtomically(portFilePath(), portFileText(state_.portName, state_.autoReconnect));
    if (!state_.autoReconnect && state_.reconnectAttempt > 0)
        stopReconnecting();
}

void Shell::startReconnecting()
{
    platform_.killTimer(mainWindow_, timerPoll);
    // Closed at once: an adapter whose device is still held comes back under another name.
    master_.close();
    state_.connected = false;
    state_.reconnectAttempt = 1;
    platform_.setTimer(mainWindow_, timerReconnect, reconnectPeriodMs);
    platform_.invalidate(mainWindow_, Erase::no);
}

void Shell::stopReconnecting()
{
    platform_.killTimer(mainWindow_, timerReconnect);
    state_.reconnectAttempt = 0;
    platform_.invalidate(mainWindow_, Erase::no);
}

void Shell::onReconnectTick()
{
    if (state_.reconnectAttempt == 0 || !state_.autoReconnect)
        return;
    // The name is resolved anew each time: a link to the adapter follows it to its new device.
    sendModeCommand(19200, ModeText::wake);
    ModbusResult result = master_.open(state_.portName, controllerLine);
    if (result == MB_SUCCESS) {
        (void)master_.setRetryCount(3);
        std::int16_t version[reconnectProbe.count];
        result = master_.readHoldingRegisters(static_cast<int>(state_.deviceId), reconnectProbe.first, version,
                                              reconnectProbe.count);
    }
    if (result != MB_SUCCESS) {
        master_.close();
        ++state_.reconnectAttempt;
        platform_.invalidate(mainWindow_, Erase::no);
        return;
    }
    stopReconnecting();
    commands_.newConnection();
    state_.connected = true;
    state_.pollFailures = 0;
    state_.commStatus = 0;
    // The hour's log goes on in its file after the gap.
    platform_.post(mainWindow_, Message::user(messageStartLogFile));
    platform_.setTimer(mainWindow_, timerPoll, pollPeriodMs);
}

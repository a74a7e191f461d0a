#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The version of Corvane shown in the title.
inline constexpr double softwareVersion = 5.5;

// Timers of the main window.
inline constexpr int timerPoll = 5001;    // the poll cycle, every 200 ms
inline constexpr int timerConnect = 5003; // start-up connection attempts, every 200 ms
inline constexpr int timerLogHour = 5004; // log-file change check, every 200 ms
inline constexpr int timerAverage = 5005; // averaging, 100 ms (500 ms after a Connect)
inline constexpr int timerReconnect = 5006; // an automatic reconnect's attempts, every 2 s

inline constexpr int pollPeriodMs = 200;
inline constexpr int connectPeriodMs = 200;
inline constexpr int logHourPeriodMs = 200;
inline constexpr int averagePeriodMs = 100;
inline constexpr int averagePeriodAfterConnectMs = 500;

// Private messages.
inline constexpr int messageStartLogFile = 0x8000; // to the main window: start the current hour's log file

// The status bar of the main window.
inline constexpr int statusBarId = 103;

// The air/fuel scale of the connected controller. Written by the Poller only: at start-up and
// on every poll.
struct ControllerAfrScale {
    std::int16_t stoichFactor = 172; // AFR factor x10
    double afrDivisor = 100000.0;    // replaced on every poll
};

// The process-wide state of the shell; read and written on the GUI thread only. The paint reads
// the scale here; its writer is the Poller.
struct ShellState : ControllerAfrScale {
    std::string portName = "COM1";    // "COMn" (at most 11 characters) or a device path
    unsigned deviceId = 1;            // Modbus slave address of every request; never stored
    bool connected = false;           // the controller answered
    bool zoomed = false;              // chart-enlarged layout
    bool playback = false;            // log playback is showing
    bool accessDenied = true;         // result of the last password dialog
    int commStatus = -1;              // communication status shown in the status bar
    int pollFailures = -1;            // failure marker of the poll cycle
    bool startLogPending = true;      // start a log file at the next log-hour tick
    std::int16_t firmwareVersion = 0; // controller firmware x100 (465 is 4.65)
    double pressureMin = -8.0;        // pressure scale limits, in. W.C.
    double pressureMax = 24.0;
    int serialNumber = 0;
    LocalTime lastTick; // time seen by the previous log-hour tick
    bool autoReconnect = false; // a failed line is reopened by itself, without a box; stored with the port
    int reconnectAttempt = 0;   // the attempt an automatic reconnect is at; 0 while it does not run
};

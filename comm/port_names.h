#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where Corvane keeps its data and how a stored port name such as "COM1" finds its device.

// $XDG_DATA_HOME, else ~/.local/share.
[[nodiscard]] std::string dataHomeDirectory();

// The data directory: <data home>/NRD_KST (the port file, the ports folder, the hourly logs).
[[nodiscard]] std::string corvaneDataDirectory();

// <data directory>/comm_config.dat
[[nodiscard]] std::string portFilePath();

// n of a name "COMn" (n >= 1, any letter case); nullopt for any other name.
[[nodiscard]] std::optional<int> comPortNumber(std::string_view name);

// The device a port name stands for. "COMn" resolves to the link <data directory>/ports/COMn
// when that link exists (even if it dangles: the technician chose that device), else to
// /dev/ttyUSB<n-1> when that exists, else to /dev/ttyS<n-1>. Any other name is a path as given.
[[nodiscard]] std::string resolvePortName(std::string_view name);

// What a user who may not open a serial port does about it (Corvane's message, kst2ctl's hint).
inline constexpr const char* portPermissionText =
    "You may not use the selected communication port.\nJoin the dialout group (sudo adduser $USER dialout), then "
    "log out and log in again.";

// The longest port name the shell keeps.
inline constexpr std::size_t maxPortNameLength = 11;

// The longest device path a port name may be (a /dev/serial/by-id link's, say).
inline constexpr std::size_t maxPortPathLength = 4096;

// The stored port name: the first whitespace-delimited word of comm_config.dat, cut to
// maxPortNameLength characters, or maxPortPathLength for a path (one that starts with '/'); a
// NUL ends it; "COM1" when the file is missing or holds no word.
[[nodiscard]] std::string readStoredPortName();

// The word after the port name in comm_config.dat that turns the automatic reconnect on.
inline constexpr const char* reconnectWord = "reconnect";
// The port file's text: the name alone, as always, or followed by the reconnect word (a reader
// that takes the first word sees the name).
[[nodiscard]] std::string portFileText(const std::string& portName, bool reconnect);
// Whether the stored port file's second word is the reconnect word.
[[nodiscard]] bool readStoredReconnect();

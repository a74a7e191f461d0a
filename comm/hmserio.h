#pragma once

#include "comm/line_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <termios.h>

// SerialPort: the thin blocking serial-port layer under the Modbus master, on POSIX termios.
//
// Every operation returns a SerialResult:
//   SER_OK               done
//   SER_CONFIG_ERROR     a line parameter is out of range, or the port refused the settings
//   SER_IO_ERROR         the operating system failed the call; also a vanished device
//                        (EIO, hang-up), so that a pulled adapter ends a call at once
//   SER_NO_SUCH_PORT     open: the port name does not exist
//   SER_ACCESS_DENIED    open: another program holds the port
//   SER_PERMISSION_DENIED open: the port exists but this user may not open it (not in the
//                        group that owns it)
//   SER_NOT_OPEN         the operation needs an open port
//   SER_TIMEOUT          fewer bytes were transferred than asked for within the time-out
//   SER_HANDSHAKE_ACTIVE manual RTS control or flush refused while hardware handshake is on
enum SerialResult : int {
    SER_OK = 0,
    SER_CONFIG_ERROR = 4353,
    SER_IO_ERROR = 4354,
    SER_NO_SUCH_PORT = 4355,
    SER_ACCESS_DENIED = 4356,
    SER_NOT_OPEN = 4357,
    SER_TIMEOUT = 4358,
    SER_HANDSHAKE_ACTIVE = 4360,
    SER_PERMISSION_DENIED = 4361,
};

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the port exclusively (TIOCEXCL and a non-blocking flock) and configures it
    // 9600 8N1 without flow control. The name may be "COMn" or a device path.
    [[nodiscard]] SerialResult open(const std::string& name);

    // Data bits 7 or 8; parity none, odd or even; 1 or 2 stop bits (anything else, or a baud rate
    // the driver does not know, is SER_CONFIG_ERROR and changes nothing).
    [[nodiscard]] SerialResult configure(const LineSettings& line, Handshake handshake);

    // Restores the settings found at open and releases the port. Harmless when closed.
    void close();

    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

    // Transfer exactly count bytes within one total time-out for the whole call. Once part of a
    // read has come, the missing bytes get their line time at the configured framing in one
    // sleep (ended at once by a hang-up, never past the time-out) instead of a wake-up for each
    // byte; so does a read that follows on a completed one within a character time, as the rest
    // of a frame read in two parts does.
    [[nodiscard]] SerialResult read(std::uint8_t* buffer, std::size_t count, int timeoutMs);
    [[nodiscard]] SerialResult write(const std::uint8_t* buffer, std::size_t count, int timeoutMs);

    // Discards received bytes (and, on a real port, unsent ones).
    [[nodiscard]] SerialResult purge();
    // Waits until everything written has left the driver.
    [[nodiscard]] SerialResult flush();
    [[nodiscard]] SerialResult raiseRts();
    [[nodiscard]] SerialResult dropRts();

    [[nodiscard]] long baud() const { return baud_; }
    [[nodiscard]] Handshake handshake() const { return handshake_; }
    [[nodiscard]] bool isPseudoTerminal() const { return pseudoTerminal_; }
    // How often a transfer has waited for the line (each wait is a wake-up of the calling thread).
    [[nodiscard]] std::uint64_t waitCount() const { return waitCount_; }
    // The descriptor, for waiting on port events elsewhere (-1 while closed).
    [[nodiscard]] int nativeHandle() const { return fd_; }

private:
    [[nodiscard]] SerialResult setRts(bool raised);

    int fd_ = -1;
    long baud_ = 0;
    std::int64_t characterTime_ = 0; // of one character at the configured framing, in DeadlineTimer units
    std::int64_t frameEndAt_ = 0;    // when the last read completed; 0 once another transfer or a purge began
    std::uint64_t waitCount_ = 0;
    Handshake handshake_ = Handshake::none;
    bool pseudoTerminal_ = false;
    termios savedSettings_{};
};

#pragma once

// The framing of a serial line, shared by the serial driver, the Modbus master and the port
// configuration the technician picks under Comm Port Properties.
enum class Parity { none, odd, even, mark, space };
enum class StopBits { one, onePointFive, two };
enum class Handshake { none, hardware }; // hardware: RTS/CTS

struct LineSettings {
    long baud = 9600;
    int dataBits = 8;
    Parity parity = Parity::none;
    StopBits stopBits = StopBits::one;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// The controller's Modbus line: 9600 baud, 8 data bits, even parity, 1 stop bit.
inline constexpr LineSettings controllerLine{9600, 8, Parity::even, StopBits::one};

#pragma once

#include <string>

// The result of every Modbus operation; 0 is success.
using ModbusResult = int;

inline constexpr ModbusResult MB_SUCCESS = 0;
inline constexpr ModbusResult MB_ILLEGAL_ARGUMENT = 1;    // argument out of range, or port settings refused
inline constexpr ModbusResult MB_ILLEGAL_STATE = 2;       // port not open (transaction) or already open (open, setters)
inline constexpr ModbusResult MB_CANCELLED = 3;           // not attempted: the program is ending (see setAbortCheck)
inline constexpr ModbusResult MB_IO_ERROR = 65;           // the serial driver failed other than by a time-out
inline constexpr ModbusResult MB_OPEN_ERROR = 66;         // the port could not be opened
inline constexpr ModbusResult MB_PORT_BUSY = 67;          // the port exists but another program holds it
inline constexpr ModbusResult MB_PORT_NO_PERMISSION = 68; // the port exists but this user may not open it
inline constexpr ModbusResult MB_CHECKSUM_ERROR = 129;    // reply CRC wrong
inline constexpr ModbusResult MB_INVALID_FRAME = 130;     // reply from another address or for another function
inline constexpr ModbusResult MB_INVALID_REPLY = 131;     // reply well-formed but not matching the request
inline constexpr ModbusResult MB_REPLY_TIMEOUT = 132;     // reply missing or incomplete within the time-out
inline constexpr ModbusResult MB_SEND_TIMEOUT = 133;      // request could not be written within the time-out
inline constexpr ModbusResult MB_EXCEPTION_BASE = 160;    // OR the slave's exception code (161 illegal function, ...)

// A short English name of a result, such as "reply time-out" or "exception: illegal data address".
[[nodiscard]] std::string modbusResultName(ModbusResult result);

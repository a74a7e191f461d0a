#pragma once

#include "comm/modbus_result.h"

#include <cstdint>

// The byte-level steps of an RTU exchange that need no line: building a request, sizing and
// checking a reply, and decoding the register functions' reply data. The master calls them
// around its I/O; the fuzz target drives them with arbitrary bytes.

// The addresses a slave answers at: 0 is the broadcast, which no slave answers, and 248..255
// are reserved.
inline constexpr int lowestSlaveAddress = 1;
inline constexpr int highestSlaveAddress = 247;

// One frame buffer serves request and reply; the longest frame (the reply to a read of
// 125 registers) is 255 bytes.
inline constexpr int rtuFrameBufferSize = 256;

// Address, function, data, CRC low, CRC high. Returns the frame length (dataLength + 4).
int buildRtuRequest(std::uint8_t* frame, int slave, int function, const std::uint8_t* data, int dataLength);

// Total reply length once its first five bytes are in: an exception reply (function bit 7 set)
// is those five bytes; a normal reply is expectedDataLength + 4.
[[nodiscard]] int rtuReplyLength(const std::uint8_t* firstFive, int expectedDataLength);

// Checks a received reply of rtuReplyLength() bytes in order: CRC (129), echo of address and
// function (130), exception (160 OR code); then copies the expectedDataLength data bytes.
[[nodiscard]] ModbusResult checkRtuReply(const std::uint8_t* frame, int length, int slave, int function,
                                         std::uint8_t* replyData, int expectedDataLength);

// Function 3 reply data: byte count, then count big-endian values.
[[nodiscard]] ModbusResult decodeReadRegistersReply(const std::uint8_t* replyData, int count, std::int16_t* values);

// Function 6 reply data: echoed address (unchecked) and echoed value.
[[nodiscard]] ModbusResult checkWriteSingleReply(const std::uint8_t* replyData, int slave, std::int16_t value);

// Function 16 reply data: echoed address (unchecked) and echoed count.
[[nodiscard]] ModbusResult checkWriteMultipleReply(const std::uint8_t* replyData, int slave, int count);

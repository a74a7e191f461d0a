#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final XOR.
// On the wire the low byte of the result goes first, then the high byte.
// `initialByte` seeds both halves of the register; the link always uses 0xFF.
[[nodiscard]] std::uint16_t modbusCrc16(const std::uint8_t* bytes, std::size_t length, std::uint8_t initialByte = 0xFF);

#include "comm/modbus_crc.h"

#include <array>

namespace {

// The two byte tables of the serial-line CRC, derived from the polynomial at compile time.
// crcLowTable feeds the byte that is sent first, crcHighTable the byte sent second.
struct CrcTables {
    std::array<std::uint8_t, 256> lowTable{};
    std::array<std::uint8_t, 256> highTable{};
};

constexpr CrcTables makeCrcTables()
{
    CrcTables tables;
    for (unsigned index = 0; index < 256; ++index) {
        unsigned crc = index;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1U) ? (crc >> 1) ^ 0xA001U : crc >> 1;
        tables.lowTable[index] = static_cast<std::uint8_t>(crc & 0xFFU);
        tables.highTable[index] = static_cast<std::uint8_t>(crc >> 8);
    }
    return tables;
}

constexpr CrcTables crcTables = makeCrcTables();

} // namespace

std::uint16_t modbusCrc16(const std::uint8_t* bytes, std::size_t length, std::uint8_t initialByte)
{
    std::uint8_t sentFirst = initialByte;  // low byte of the CRC register
    std::uint8_t sentSecond = initialByte; // high byte of the CRC register
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t index = sentFirst ^ bytes[i];
        sentFirst = sentSecond ^ crcTables.lowTable[index];
        sentSecond = crcTables.highTable[index];
    }
    return static_cast<std::uint16_t>((sentSecond << 8) | sentFirst);
}

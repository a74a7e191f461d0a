/*
 * Builds and checks RTU frames byte by byte, with no I/O. buildRtuRequest frames a request, and
 * rtuReplyLength sizes the reply from its first five bytes. checkRtuReply validates that reply and
 * copies its data, and the decode and check functions then judge that data for each function.
 * Keeping buffers and lengths in range is the caller's job: each buffer holds rtuFrameBufferSize
 * bytes.
 */
#include "comm/mbus_frames.h"

#include "comm/modbus_crc.h"

#include <cstring>

namespace {

// The low-order byte of the CRC comes first.
void storeCrc(std::uint8_t* at, std::uint16_t crc)
{
    at[0] = static_cast<std::uint8_t>(crc & 0xFF);
    at[1] = static_cast<std::uint8_t>(crc >> 8);
}

int bigEndian16(const std::uint8_t* at) { return (at[0] << 8) | at[1]; }

} // namespace

int buildRtuRequest(std::uint8_t* frame, int slave, int function, const std::uint8_t* data, int dataLength)
{
    // The CRC covers address, function and data, dataLength + 2 bytes; a request with 4 data bytes
    // makes an 8-byte frame.
    frame[0] = static_cast<std::uint8_t>(slave);
    frame[1] = static_cast<std::uint8_t>(function);
    if (dataLength > 0)
        std::memcpy(frame + 2, data, static_cast<std::size_t>(dataLength));
    storeCrc(frame + 2 + dataLength, modbusCrc16(frame, static_cast<std::size_t>(dataLength + 2)));
    return dataLength + 4;
}

int rtuReplyLength(const std::uint8_t* firstFive, int expectedDataLength)
{
    // An expected data length of 0 or 1 would give a frame no longer than the five bytes already
    // read, so those five are the whole reply.
    if ((firstFive[1] & 0x80) != 0 || expectedDataLength + 4 <= 5)
        return 5;
    return expectedDataLength + 4;
}

ModbusResult checkRtuReply(const std::uint8_t* frame, int length, int slave, int function, std::uint8_t* replyData,
                           int expectedDataLength)
{
    const std::uint16_t crc = modbusCrc16(frame, static_cast<std::size_t>(length - 2));
    if (frame[length - 2] != (crc & 0xFF) || frame[length - 1] != (crc >> 8))
        return MB_CHECKSUM_ERROR;
    // Bit 7 is masked off, so an exception reply still matches the function of its request.
    if ((frame[1] & 0x7F) != function || frame[0] != slave)
        return MB_INVALID_FRAME;
    if ((frame[1] & 0x80) != 0)
        return MB_EXCEPTION_BASE | frame[2];
    std::memcpy(replyData, frame + 2, static_cast<std::size_t>(expectedDataLength));
    return MB_SUCCESS;
}

ModbusResult decodeReadRegistersReply(const std::uint8_t* replyData, int count, std::int16_t* values)
{
    // The byte count must be exactly two per register: a read of 20 registers expects 40 (0x28).
    if (replyData[0] != static_cast<std::uint8_t>(2 * count))
        return MB_INVALID_REPLY;
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<std::int16_t>(bigEndian16(replyData + 1 + 2 * i));
    return MB_SUCCESS;
}

ModbusResult checkWriteSingleReply(const std::uint8_t* replyData, int slave, std::int16_t value)
{
    // Some controller commands answer with the value 2 whatever was written.
    const int echoed = bigEndian16(replyData + 2);
    // The written value is compared as unsigned 16-bit, so writing -1 expects an echo of 0xFFFF.
    if (echoed == static_cast<std::uint16_t>(value) || echoed == 0x0002)
        return MB_SUCCESS;
    return slave == 0 ? MB_SUCCESS : MB_INVALID_REPLY;
}

ModbusResult checkWriteMultipleReply(const std::uint8_t* replyData, int slave, int count)
{
    if (bigEndian16(replyData + 2) == count)
        return MB_SUCCESS;
    return slave == 0 ? MB_SUCCESS : MB_INVALID_REPLY;
}

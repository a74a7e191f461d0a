// Fuzzes what a slave can send back: any bytes, of any length, must end in one of the
// master's result codes, never in a crash or a read outside the frame buffer.
//
// Input: byte 0 chooses the function (3, 6, 16), byte 1 the register count, byte 2 the slave
// address; the rest is what the line delivers after the request.

#include "comm/mbus_frames.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool isMasterResult(ModbusResult result)
{
    return result == MB_SUCCESS || result == MB_CHECKSUM_ERROR || result == MB_INVALID_FRAME ||
           result == MB_INVALID_REPLY || (result >= MB_EXCEPTION_BASE && result <= 0xFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    constexpr int functions[] = {3, 6, 16};
    const int function = functions[data[0] % 3];
    const int count = function == 16 ? 1 + data[1] % 100 : 1 + data[1] % 125;
    const int slave = 1 + data[2] % 255;
    const std::uint8_t* line = data + 3;
    const std::size_t available = size - 3;
    const int expectedDataLength = function == 3 ? 2 * count + 1 : 4;

    // Receive as the master does: five bytes, then the rest of the frame they announce.
    // Fewer bytes than that is a reply time-out; bytes beyond it stay on the line.
    std::array<std::uint8_t, rtuFrameBufferSize> frame{};
    if (available < 5)
        return 0;
    std::memcpy(frame.data(), line, 5);
    const int length = rtuReplyLength(frame.data(), expectedDataLength);
    if (length < 5 || length > rtuFrameBufferSize)
        __builtin_trap();
    if (available < static_cast<std::size_t>(length))
        return 0;
    std::memcpy(frame.data(), line, static_cast<std::size_t>(length));

    // Exactly the expected data length, so the sanitizer sees any write past it.
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(expectedDataLength));
    ModbusResult result = checkRtuReply(frame.data(), length, slave, function, reply.data(), expectedDataLength);
    if (result == MB_SUCCESS) {
        std::vector<std::int16_t> values(static_cast<std::size_t>(count));
        if (function == 3)
            result = decodeReadRegistersReply(reply.data(), count, values.data());
        else if (function == 6)
            result = checkWriteSingleReply(reply.data(), slave, static_cast<std::int16_t>(data[1] * 257));
        else
            result = checkWriteMultipleReply(reply.data(), slave, count);
    }
    if (!isMasterResult(result))
        __builtin_trap();
    return 0;
}

/*
 * Turns register reads and writes into request data for transceive(), which a derived class
 * implements, and judges the reply data with the mbus_frames checks. Arguments are checked before
 * any exchange starts. All register functions receive their reply data in the one member
 * dataBuffer_. The option setters share setOption, which refuses a change while isOpen() answers
 * true.
 */
#include "comm/mbus_master_functions.h"

#include "comm/mbus_frames.h"

#include <algorithm>

namespace {

constexpr int readFunction = 3;
constexpr int writeSingleFunction = 6;
constexpr int writeMultipleFunction = 16;
constexpr int maxReadCount = 125;
constexpr int maxWriteCount = 100;

// References 1..65536 map to wire addresses 0..65535.
bool isReference(int reference) { return reference >= 1 && reference <= 0x10000; }

// Address (reference - 1) as a big-endian field.
void putAddress(std::uint8_t* at, int reference)
{
    // Reference 112 becomes address 111, sent as 00 6F.
    const int address = reference - 1;
    at[0] = static_cast<std::uint8_t>(address >> 8);
    at[1] = static_cast<std::uint8_t>(address & 0xFF);
}

void putWord(std::uint8_t* at, int value)
{
    // Masking sends a negative value as its 16-bit pattern: -1 goes out as FF FF.
    at[0] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

} // namespace

// The poll-delay deadline starts from the default delay, so the first attempt has a deadline to
// wait on.
MbusMasterFunctions::MbusMasterFunctions() { pollDelayDeadline_.setMs(pollDelayMs_); }

MbusMasterFunctions::~MbusMasterFunctions() = default;

// The base class has no line of its own, so its options can always be set; the serial subclass
// overrides this.
bool MbusMasterFunctions::isOpen() const { return false; }

void MbusMasterFunctions::close() {}

ModbusResult MbusMasterFunctions::readHoldingRegisters(int slave, int reference, std::int16_t* values, int count)
{
    return readRegisterBlock(readFunction, slave, reference, values, count);
}

ModbusResult MbusMasterFunctions::readRegisterBlock(int function, int slave, int reference, std::int16_t* values,
                                                    int count)
{
    const bool countInRange = count >= 1 && count <= maxReadCount;
    // Callers that ignore the result use what is in the array: make it zeros, never stale data.
    if (countInRange && values != nullptr)
        std::fill_n(values, count, std::int16_t{0});
    // Slave 0 is refused for reads: a broadcast gets no reply to read.
    if (!countInRange || values == nullptr || slave < 1 || slave > 255 || !isReference(reference))
        return MB_ILLEGAL_ARGUMENT;

    std::uint8_t request[4];
    putAddress(request, reference);
    putWord(request + 2, count);
    // The reply data is a byte count plus two bytes per register: a read of 20 registers expects
    // 41 bytes.
    const ModbusResult result = transceive(slave, function, request, 4, dataBuffer_.data(), 2 * count + 1);
    if (result != MB_SUCCESS)
        return result;
    return decodeReadRegistersReply(dataBuffer_.data(), count, values);
}

ModbusResult MbusMasterFunctions::writeSingleRegister(int slave, int reference, std::int16_t value)
{
    if (slave < 0 || slave > 255 || !isReference(reference))
        return MB_ILLEGAL_ARGUMENT;
    std::uint8_t request[4];
    putAddress(request, reference);
    putWord(request + 2, value);
    // Both write replies carry 4 data bytes: the echoed address, then the echoed value or count.
    const ModbusResult result = transceive(slave, writeSingleFunction, request, 4, dataBuffer_.data(), 4);
    if (result != MB_SUCCESS)
        return result;
    return checkWriteSingleReply(dataBuffer_.data(), slave, value);
}

ModbusResult MbusMasterFunctions::writeMultipleRegisters(int slave, int reference, const std::int16_t* values,
                                                         int count)
{
    if (values == nullptr || slave < 0 || slave > 255 || !isReference(reference) || count < 1 || count > maxWriteCount)
        return MB_ILLEGAL_ARGUMENT;
    // Sized for the longest request: address, count, byte count and 100 values, which is 205
    // bytes.
    std::array<std::uint8_t, 5 + 2 * maxWriteCount> request{};
    putAddress(request.data(), reference);
    putWord(request.data() + 2, count);
    request[4] = static_cast<std::uint8_t>(2 * count);
    for (int i = 0; i < count; ++i)
        putWord(request.data() + 5 + 2 * i, values[i]);
    const ModbusResult result =
        transceive(slave, writeMultipleFunction, request.data(), 5 + 2 * count, dataBuffer_.data(), 4);
    if (result != MB_SUCCESS)
        return result;
    return checkWriteMultipleReply(dataBuffer_.data(), slave, count);
}

ModbusResult MbusMasterFunctions::setOption(int& option, int value, int lowest, int highest)
{
    // The range is checked before the state, so an out-of-range value gives 1 even while the port
    // is open.
    if (value < lowest || value > highest)
        return MB_ILLEGAL_ARGUMENT;
    if (isOpen())
        return MB_ILLEGAL_STATE;
    option = value;
    return MB_SUCCESS;
}

ModbusResult MbusMasterFunctions::setRetryCount(int retries) { return setOption(retryCount_, retries, 0, 10); }

ModbusResult MbusMasterFunctions::setReplyTimeout(int timeoutMs)
{
    return setOption(replyTimeoutMs_, timeoutMs, 1, 100000);
}

ModbusResult MbusMasterFunctions::setPollDelay(int delayMs) { return setOption(pollDelayMs_, delayMs, 0, 100000); }

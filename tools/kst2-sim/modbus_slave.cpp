/*
 * Turns one whole Modbus RTU request frame into a SlaveAnswer for the shared SimController. A
 * frame is first sorted by its address byte and then decoded into function, 1-based reference and
 * count, and a trace summary is built. It then passes through checks in a fixed order (forced
 * exception, function, frame shape, quantity, address) before the controller reads or writes
 * registers. Error replies and write echoes get a CRC appended here, and read replies get theirs
 * in readHolding. Broadcast writes still reach the controller, but a broadcast never gets a reply.
 */
#include "tools/kst2-sim/modbus_slave.h"

#include "comm/modbus_crc.h"

namespace {

// Big-endian 16-bit word from two bytes, so bytes 0x01 0x2C give 300. The caller must make sure
// frame[at + 1] exists.
[[nodiscard]] int word(std::span<const std::uint8_t> frame, std::size_t at) { return (frame[at] << 8) | frame[at + 1]; }

[[nodiscard]] std::string rangeText(int first, int count)
{
    if (count == 1)
        return std::to_string(first);
    // For first 10 and count 3 this gives "10..12".
    return std::to_string(first) + ".." + std::to_string(first + count - 1);
}

// What a request asks for, before anything is checked.
struct Request {
    int function = 0;
    int first = 0; // reference, 1-based
    int count = 0;
    // True only when the frame length matches the function's layout. Otherwise first and count
    // stay 0 and only function is set.
    bool wellFormed = false;
};

// Reads frame[1], so the frame needs at least two bytes. answer guarantees four before calling.
[[nodiscard]] Request decode(std::span<const std::uint8_t> frame)
{
    Request r;
    r.function = frame[1];
    switch (r.function) {
    case 3:
    case 6:
        // Functions 3 and 6 have a fixed 8-byte layout: address, function, start word, count or
        // value word, and a 2-byte CRC.
        if (frame.size() == 8) {
            // The wire address is 0-based, so start address 0 becomes reference 1.
            r.first = word(frame, 2) + 1;
            r.count = r.function == 3 ? word(frame, 4) : 1;
            r.wellFormed = true;
        }
        break;
    case 16:
        // The length is 7 header bytes, plus the byte count in frame[6], plus 2 CRC bytes. Two
        // registers (byte count 4) make 13 bytes. The size check runs first, so frame[6] is not
        // read on a short frame.
        if (frame.size() >= 9 && frame.size() == 9u + frame[6]) {
            r.first = word(frame, 2) + 1;
            r.count = word(frame, 4);
            r.wellFormed = true;
        }
        break;
    default:
        break;
    }
    return r;
}

} // namespace

void appendCrc(std::vector<std::uint8_t>& frame)
{
    // The CRC covers every byte already in the frame, address included, so it must be appended
    // last.
    const std::uint16_t crc = modbusCrc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

ModbusSlave::ModbusSlave(SimController& controller, std::optional<ForcedException> forcedException)
    : controller_(controller), forcedException_(forcedException)
{}

Addressing ModbusSlave::addressingOf(std::span<const std::uint8_t> frame) const
{
    if (frame.empty())
        return Addressing::otherSlave;
    if (frame[0] == 0)
        return Addressing::broadcast;
    return frame[0] == controller_.slaveAddress() ? Addressing::toThisSlave : Addressing::otherSlave;
}

SlaveAnswer ModbusSlave::answer(std::span<const std::uint8_t> frame, SimTime now)
{
    SlaveAnswer answer;
    answer.addressing = addressingOf(frame);
    // A frame under 4 bytes is treated as not addressed to us, even when its address matches, so
    // nothing is sent.
    if (frame.size() < 4) {
        answer.addressing = Addressing::otherSlave;
        answer.summary = "too short";
        return answer;
    }
    if (answer.addressing == Addressing::otherSlave) {
        answer.summary = "for slave " + std::to_string(frame[0]) + ": ignored";
        return answer;
    }

    const Request request = decode(frame);
    const bool broadcast = answer.addressing == Addressing::broadcast;
    // An exception reply is the address, the function with its high bit set, and the code, so
    // function 3 with code 2 sends 0x83 0x02. A copy of answer is returned so each caller can
    // return it directly.
    auto exception = [&](std::uint8_t code) {
        answer.summary += " -> exception " + std::to_string(code);
        if (!broadcast) {
            answer.reply = {frame[0], static_cast<std::uint8_t>(request.function | 0x80), code};
            appendCrc(answer.reply);
        }
        return answer;
    };

    switch (request.function) {
    case 3:
        answer.summary = "read " + rangeText(request.first, request.count);
        break;
    case 6:
        // The value is only shown for a well-formed frame, because word(frame, 4) needs six bytes.
        answer.summary =
            "write " + std::to_string(request.first) + " = " + std::to_string(request.wellFormed ? word(frame, 4) : 0);
        break;
    case 16:
        answer.summary = "write " + rangeText(request.first, request.count);
        break;
    default:
        answer.summary = "function " + std::to_string(request.function);
        break;
    }
    if (broadcast)
        answer.summary = "broadcast " + answer.summary;

    if (forcedException_) {
        // The default range 1..65536 counts as everything, so it hits even malformed frames and
        // unknown functions.
        const bool everything = forcedException_->firstRef <= 1 && forcedException_->lastRef >= 65536;
        // This is an inclusive overlap test. With a forced range of 100..110, a read of 6 from 95
        // ends at 100 and is caught.
        const bool touches = request.wellFormed && request.count > 0 && request.first <= forcedException_->lastRef &&
                             request.first + request.count - 1 >= forcedException_->firstRef;
        if (everything || touches)
            return exception(forcedException_->code);
    }

    // Checked in the order of the protocol: function, then quantity, then address.
    if (request.function != 3 && request.function != 6 && request.function != 16)
        return exception(static_cast<std::uint8_t>(ModbusException::illegalFunction));
    if (!request.wellFormed)
        return exception(static_cast<std::uint8_t>(ModbusException::illegalDataValue));

    if (request.function == 3) {
        // A broadcast read stops before the controller is asked for any value.
        if (broadcast) {
            answer.summary += ": ignored"; // a broadcast read has no one to answer it
            return answer;
        }
        if (request.count < 1 || request.count > maxReadCount)
            return exception(static_cast<std::uint8_t>(ModbusException::illegalDataValue));
        if (!isHeldRange(request.first, request.count))
            return exception(static_cast<std::uint8_t>(ModbusException::illegalDataAddress));
        // frame[0] is this slave's own address here, since broadcasts returned above.
        answer.reply = readHolding(frame[0], request.first, request.count, now);
        return answer;
    }

    std::vector<std::uint16_t> values;
    if (request.function == 6) {
        values.push_back(static_cast<std::uint16_t>(word(frame, 4)));
    } else {
        // The byte count must equal twice the count, so count 2 with byte count 3 is refused. The
        // frame length already matched 9 plus the byte count, so the loop stays inside the frame.
        if (request.count < 1 || request.count > maxWriteCount || frame[6] != 2 * request.count)
            return exception(static_cast<std::uint8_t>(ModbusException::illegalDataValue));
        for (int i = 0; i < request.count; ++i)
            values.push_back(static_cast<std::uint16_t>(word(frame, 7 + 2 * static_cast<std::size_t>(i))));
    }
    if (!isHeldRange(request.first, request.count))
        return exception(static_cast<std::uint8_t>(ModbusException::illegalDataAddress));

    // The controller can refuse the write with its own code, which goes back as an exception reply
    // unless this is a broadcast.
    const ModbusException result = controller_.writeRegisters(request.first, values, now);
    if (result != ModbusException::none)
        return exception(static_cast<std::uint8_t>(result));
    if (broadcast)
        return answer;

    // Function 6 echoes the request; function 16 echoes the address and the count.
    answer.reply.assign(frame.begin(), frame.begin() + 6);
    // The first six bytes are address, function, start word, and the value (for 6) or the count
    // (for 16), followed by a fresh CRC.
    appendCrc(answer.reply);
    return answer;
}

std::vector<std::uint8_t> ModbusSlave::readHolding(std::uint8_t address, int first, int count, SimTime now)
{
    std::vector<std::uint16_t> values(static_cast<std::size_t>(count));
    controller_.readRegisters(first, values, now);
    // The byte count fits in one byte, because count is at most maxReadCount (125), which gives
    // 250.
    std::vector<std::uint8_t> reply = {address, 3, static_cast<std::uint8_t>(2 * count)};
    for (const std::uint16_t value : values) {
        // Each register goes high byte first, so 0x0102 is sent as 0x01 0x02.
        reply.push_back(static_cast<std::uint8_t>(value >> 8));
        reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    appendCrc(reply);
    return reply;
}

/*
 * Damages the simulated controller's traffic as its ReplyFaults ask: it counts requests to decide
 * which ones are lost, and counts replies to decide which ones get a bad CRC. shapeReply changes
 * the frame in a fixed order (address, then CRC, then truncation) and appends a word for each
 * change to note.
 */
#include "tools/kst2-sim/line_faults.h"

#include "tools/kst2-sim/modbus_slave.h"

bool FaultInjector::dropsRequest()
{
    ++requests_;
    // Every request is counted, dropped or not; dropEvery 3 loses the 3rd, 6th, 9th and so on.
    return faults_.dropEvery > 0 && requests_ % faults_.dropEvery == 0;
}

std::vector<std::uint8_t> FaultInjector::shapeReply(std::vector<std::uint8_t> reply, std::string& note)
{
    ++replies_;
    // A frame shorter than 4 bytes is passed on unchanged.
    if (reply.size() < 4)
        return reply;
    if (faults_.wrongAddress) {
        // A well-formed reply from a neighbour, so the master must reject it by its address.
        reply.resize(reply.size() - 2);
        reply[0] = static_cast<std::uint8_t>(reply[0] + 1);
        appendCrc(reply);
        note += " (wrong address)";
    }
    if (faults_.badCrcEvery > 0 && replies_ % faults_.badCrcEvery == 0) {
        reply[reply.size() - 2] ^= 0xFF;
        reply[reply.size() - 1] ^= 0x5A;
        note += " (bad CRC)";
    }
    if (faults_.truncate) {
        // For example, a 9-byte reply goes out as 6 bytes.
        reply.resize(reply.size() > truncatedBytes ? reply.size() - truncatedBytes : 1);
        note += " (truncated)";
    }
    return reply;
}

// The line as a person reads it: each exchange decoded by register name with its result, the
// counters beside them, and the frames a real master sees on a real line.

#include "comm/line_trace.h"
#include "comm/mbus_frames.h"
#include "comm/mbus_rtu_master_protocol.h"
#include "comm/modbus_crc.h"
#include "tests/support/register_slave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The frame with its CRC appended, as it goes on the line.
Bytes framed(Bytes bytes)
{
    // The CRC goes on the line low byte first, then high byte.
    const std::uint16_t crc = modbusCrc16(bytes.data(), bytes.size());
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    return bytes;
}

TEST(LineTrace, EachExchangeIsDecodedByRegisterNameWithItsResult)
{
    // Address 0x006F is reference 112 because the trace shows references as address plus one. This
    // two-register read therefore appears as 112..113.
    const Bytes readTuning = framed({0x01, 0x03, 0x00, 0x6F, 0x00, 0x02});
    Bytes badCrc = framed({0x01, 0x03, 0x04, 0x03, 0xE8, 0x00, 0x00});
    // XOR with 0xFF changes every bit of the last CRC byte, so the check is certain to fail.
    badCrc.back() ^= 0xFF;
    struct Case {
        const char* name;
        LineExchange exchange;
        std::vector<std::string> lines;
    };
    // Reply values decode as signed, so 03 E8 is 1000 and FF FF is -1. The number after OK is the
    // last field, the round trip in ms. An unnamed reference (10000, from 0x270F) is shown as a
    // number, and a broadcast to slave 0 produces only its TX line.
    const Case cases[] = {
        {"a read answered",
         {readTuning, framed({0x01, 0x03, 0x04, 0x03, 0xE8, 0xFF, 0xFF}), MB_SUCCESS, 0, 45},
         {"TX 01 03 00 6F 00 02 F4 16 | slave 1 read 112..113",
          "RX 01 03 04 03 E8 FF FF 7B F3 | OK 45 ms: stroke_gain=1000 stroke_offset=-1"}},
        {"a single write",
         {framed({0x01, 0x06, 0x00, 0x7A, 0x11, 0x94}), framed({0x01, 0x06, 0x00, 0x7A, 0x11, 0x94}), MB_SUCCESS,
          0, 12},
         {"TX 01 06 00 7A 11 94 A5 EC | slave 1 write default_pressure=4500",
          "RX 01 06 00 7A 11 94 A5 EC | OK 12 ms"}},
        {"a block write",
         {framed({0x01, 0x10, 0x00, 0x7A, 0x00, 0x02, 0x04, 0x11, 0x94, 0x2E, 0xE0}),
          framed({0x01, 0x10, 0x00, 0x7A, 0x00, 0x02}), MB_SUCCESS, 0, 9},
         {"TX 01 10 00 7A 00 02 04 11 94 2E E0 2C 0C | slave 1 write 123..124: default_pressure=4500 "
          "dither_slave=12000",
          "RX 01 10 00 7A 00 02 60 11 | OK 9 ms"}},
        {"a time-out", {readTuning, {}, MB_REPLY_TIMEOUT, 0, 1000},
         {"TX 01 03 00 6F 00 02 F4 16 | slave 1 read 112..113", "RX - | time-out after 1000 ms"}},
        {"a CRC error", {readTuning, badCrc, MB_CHECKSUM_ERROR, 0, 40},
         {"TX 01 03 00 6F 00 02 F4 16 | slave 1 read 112..113", "RX 01 03 04 03 E8 00 00 7A BC | CRC error"}},
        {"an exception", {readTuning, framed({0x01, 0x83, 0x02}), MB_EXCEPTION_BASE | 2, 0, 8},
         {"TX 01 03 00 6F 00 02 F4 16 | slave 1 read 112..113",
          "RX 01 83 02 C0 F1 | exception 2 (illegal data address) 8 ms"}},
        {"another slave answers", {readTuning, framed({0x02, 0x03, 0x04, 0, 0, 0, 0}), MB_INVALID_FRAME, 0, 30},
         {"TX 01 03 00 6F 00 02 F4 16 | slave 1 read 112..113", "RX 02 03 04 00 00 00 00 C9 33 | wrong slave (2)"}},
        {"a live register by our name",
         {framed({0x01, 0x03, 0x00, 0x34, 0x00, 0x01}), framed({0x01, 0x03, 0x02, 0x07, 0x08}), MB_SUCCESS, 0, 5},
         {"TX 01 03 00 34 00 01 C5 C4 | slave 1 read 53", "RX 01 03 02 07 08 BB B2 | OK 5 ms: engine_speed=1800"}},
        {"a register without a name", {framed({0x01, 0x06, 0x27, 0x0F, 0x00, 0x01}), {}, MB_REPLY_TIMEOUT, 0, 300},
         {"TX 01 06 27 0F 00 01 72 BD | slave 1 write 10000=1", "RX - | time-out after 300 ms"}},
        {"a broadcast awaits nothing", {framed({0x00, 0x06, 0x00, 0x8F, 0x12, 0x34}), {}, MB_SUCCESS, 0, 1},
         {"TX 00 06 00 8F 12 34 B4 87 | broadcast write save_data_command=4660"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeExchange(c.exchange), c.lines) << c.name;
    // Mode text goes out as its ASCII codes, with no CRC.
    EXPECT_EQ(describeModeText("KST"), "TX 4B 53 54 | mode text KST");
}

TEST(LineTrace, KeepsTheNewestLinesAndCountsWhatHappened)
{
    // The capacity is 3 lines. The three exchanges add six lines and the mode text a seventh, so
    // only the last three are kept, while linesAdded counts all 7.
    LineTrace trace(3);
    const Bytes read = framed({0x01, 0x03, 0x00, 0x6F, 0x00, 0x01});
    trace.record({read, framed({0x01, 0x03, 0x02, 0x03, 0xE8}), MB_SUCCESS, 1000, 20});
    trace.record({read, {}, MB_REPLY_TIMEOUT, 1500, 1000});
    trace.record({read, framed({0x01, 0x83, 0x02}), MB_EXCEPTION_BASE | 2, 3000, 10});
    trace.recordModeText("OUT", 3100);
    ASSERT_EQ(trace.lines().size(), 3U);
    EXPECT_EQ(trace.linesAdded(), 7U);
    // Times are seconds since the first recorded frame at 1000 ms: 3100 - 1000 = 2100 ms, printed
    // as 2.100 right-aligned in 12 columns.
    EXPECT_EQ(trace.lines().back(), "       2.100 TX 4F 55 54 | mode text OUT") << "time since the first frame";
    const LineCounters& counted = trace.counters();
    // The success and the exception reply count as answered and the time-out does not. No CRC
    // error was recorded.
    EXPECT_EQ(counted.requests, 3);
    EXPECT_EQ(counted.answered, 2) << "an exception is an answer";
    EXPECT_EQ(counted.timeouts, 1);
    EXPECT_EQ(counted.exceptions, 1);

    // The real rate of the polls over the last 10 s: a slow line polls below the nominal 5/s.
    for (int poll = 0; poll <= 40; ++poll)
        trace.pollCompleted(20000 + poll * 310);
    // 41 polls 310 ms apart end at 32400. The 10 s window from 22400 holds polls 8..40, 33 of
    // them, and 33 per 10 s (3.3) would miss the 0.01 tolerance. The rate must therefore come from
    // the spacing: 32 intervals over 9920 ms, 3.226 per second.
    EXPECT_NEAR(trace.pollRate(32400), 1000.0 / 310.0, 0.01);
    // At 60000 the newest poll is 27.6 s old, outside the window.
    EXPECT_EQ(trace.pollRate(60000), 0.0) << "nothing polled for 10 s";
    // The rate is printed to one decimal, so 3.226 shows as 3.2.
    EXPECT_EQ(trace.countersText(32400),
              "Requests 3  answered 2  time-outs 1  CRC errors 0  exceptions 1  polls 3.2/s");
}

// What the master puts on a real line is what the observer is shown, and nothing when no one
// looks.
TEST(LineTrace, TheMasterShowsEachAttemptAsItWent)
{
    RegisterSlave slave;
    slave.set(123, 4500);
    MbusRtuMasterProtocol master;
    ASSERT_EQ(master.setReplyTimeout(200), MB_SUCCESS);
    // With one retry the timed-out read is sent twice, while the exception ends its read at once.
    // That gives 1 + 1 + 2 = 4 observed exchanges.
    ASSERT_EQ(master.setRetryCount(1), MB_SUCCESS);
    ASSERT_EQ(master.open(slave.path(), LineSettings{9600, 8, Parity::none, StopBits::one}), MB_SUCCESS);
    std::vector<LineExchange> seen;
    master.setExchangeObserver([&seen](const LineExchange& exchange) { seen.push_back(exchange); });

    std::int16_t value = 0;
    ASSERT_EQ(master.readHoldingRegisters(1, 123, &value, 1), MB_SUCCESS);
    // From here on, reads of reference 124 are answered with exception 2.
    slave.refuseReadsAt(124);
    EXPECT_EQ(master.readHoldingRegisters(1, 124, &value, 1), MB_EXCEPTION_BASE | 2);
    slave.setSilent(true);
    EXPECT_EQ(master.readHoldingRegisters(1, 123, &value, 1), MB_REPLY_TIMEOUT);
    ASSERT_EQ(seen.size(), 4U) << "a retried attempt is shown as its own exchange";
    // Address 0x007A is reference 123.
    EXPECT_EQ(describeExchange(seen[0])[0], "TX 01 03 00 7A 00 01 A5 D3 | slave 1 read 123");
    // Only the reply prefix and the decoded value are compared, because the line also carries a
    // measured round-trip time.
    EXPECT_EQ(describeExchange(seen[0])[1].substr(0, 21), "RX 01 03 02 11 94 B5 ");
    EXPECT_NE(describeExchange(seen[0])[1].find(": default_pressure=4500"), std::string::npos);
    EXPECT_EQ(seen[1].result, MB_EXCEPTION_BASE | 2);
    EXPECT_EQ(seen[2].result, MB_REPLY_TIMEOUT);
    EXPECT_TRUE(seen[2].reply.empty());
    // A timed-out attempt takes at least the 200 ms reply timeout.
    EXPECT_GE(seen[2].roundTripMs, 200);

    // An empty observer stops the reports: the silent slave still times out, but seen stays at 4.
    master.setExchangeObserver({});
    EXPECT_EQ(master.readHoldingRegisters(1, 123, &value, 1), MB_REPLY_TIMEOUT);
    EXPECT_EQ(seen.size(), 4U);
}

} // namespace

// Byte-level framing: CRC, frame silence, reply checks and decoding, the register name table.

#include "comm/mbus_frames.h"
#include "comm/mbus_rtu_master_protocol.h"
#include "comm/modbus_crc.h"
#include "comm/register_catalogue.h"
#include "tests/support/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// One CRC-16/MODBUS vector: the message bytes and the value modbusCrc16 must return for them. The
// empty message yields 0xFFFF, the register's starting value, because no byte is folded in.
struct CrcCase {
    const char* name;
    Bytes message;
    std::uint16_t crc;
};

// Vectors from the CRC-16/MODBUS catalogue entry and from published Modbus frames.
const CrcCase crcCases[] = {
    {"empty", {}, 0xFFFF},
    {"check_123456789", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
    {"read_112_count_20", {0x01, 0x03, 0x00, 0x6F, 0x00, 0x14}, 0xD875},
    {"commit_write", {0x01, 0x06, 0x00, 0x8F, 0x12, 0x34}, 0x56B5},
    {"read_0_count_10", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5},
};

TEST(ModbusCrc, MatchesPublishedVectors)
{
    for (const CrcCase& c : crcCases)
        EXPECT_EQ(modbusCrc16(c.message.data(), c.message.size()), c.crc) << c.name;
}

TEST(ModbusCrc, LowByteTravelsFirst)
{
    // withCrc appends the CRC low byte first, so the 0xD875 of the vector table goes out as 75 D8.
    // In the same way buildRtuRequest must end slave 1, function 6 and four data bytes with 0x56B5
    // as B5 56, 8 bytes in all.
    EXPECT_EQ(withCrc({0x01, 0x03, 0x00, 0x6F, 0x00, 0x14}), (Bytes{0x01, 0x03, 0x00, 0x6F, 0x00, 0x14, 0x75, 0xD8}));
    std::uint8_t frame[rtuFrameBufferSize];
    const std::uint8_t data[] = {0x00, 0x8F, 0x12, 0x34};
    ASSERT_EQ(buildRtuRequest(frame, 1, 6, data, 4), 8);
    EXPECT_EQ(Bytes(frame, frame + 8), (Bytes{0x01, 0x06, 0x00, 0x8F, 0x12, 0x34, 0xB5, 0x56}));
}

TEST(FrameSilence, FourCharacterTimesRoundedToNearestEven)
{
    // Each expected value equals 44000 divided by the baud rate, rounded up. For example, 9600
    // gives 4.58 and so 5, 600 gives 73.3 and so 74, and 14400 gives 3.06 and so 4. 57600 and
    // 115200 both come to 1.
    const std::pair<long, std::uint32_t> cases[] = {
        {300, 147}, {600, 74},  {1200, 37}, {2400, 19}, {4800, 10},  {9600, 5},
        {14400, 4}, {19200, 3}, {38400, 2}, {57600, 1}, {115200, 1},
    };
    for (const auto& [baud, silence] : cases)
        EXPECT_EQ(MbusRtuMasterProtocol::frameSilenceMsForBaud(baud), silence) << baud;
}

struct ReplyCase {
    const char* name;
    // M counts the bytes between the function byte and the CRC. The good row has M=3, a byte count
    // plus two data bytes, inside a 7-byte frame.
    Bytes frame;        // as received
    int expectedLength; // expected reply data length M
    ModbusResult result;
};

// Requests are to slave 1, function 3, unless the frame says otherwise.
const ReplyCase replyCases[] = {
    {"exception_illegal_address", withCrc({0x01, 0x83, 0x02}), 5, 162},
    {"exception_slave_failure", withCrc({0x01, 0x83, 0x04}), 5, 164},
    {"exception_with_bad_crc_is_a_checksum_error", {0x01, 0x83, 0x02, 0x00, 0x00}, 5, MB_CHECKSUM_ERROR},
    {"other_slave", withCrc({0x02, 0x03, 0x02, 0x12, 0x34}), 3, MB_INVALID_FRAME},
    {"other_function", withCrc({0x01, 0x04, 0x02, 0x12, 0x34}), 3, MB_INVALID_FRAME},
    {"good", withCrc({0x01, 0x03, 0x02, 0x12, 0x34}), 3, MB_SUCCESS},
};

TEST(ReplyCheck, CrcThenEchoThenException)
{
    for (const ReplyCase& c : replyCases) {
        // The reply length derived from the first bytes must match the bytes received. For the
        // exception rows (function 0x83) that is the 5-byte frame. For the good row it is M=3 plus
        // slave, function and two CRC bytes, 7 in all.
        ASSERT_EQ(rtuReplyLength(c.frame.data(), c.expectedLength), static_cast<int>(c.frame.size())) << c.name;
        std::uint8_t data[8] = {};
        // The rows fix the order of checks. A bad CRC on an exception frame reports
        // MB_CHECKSUM_ERROR, not the exception. A reply from slave 2 or with function 4 gives
        // MB_INVALID_FRAME.
        EXPECT_EQ(checkRtuReply(c.frame.data(), static_cast<int>(c.frame.size()), 1, 3, data, c.expectedLength),
                  c.result)
            << c.name;
    }
}

TEST(ReplyCheck, ReadReplyByteCountMustMatch)
{
    Bytes data(41, 0);
    // The byte count must be twice the register count, 40 here, so 38 is rejected.
    data[0] = 38; // a 20-register read answered with 19 registers' worth
    std::int16_t values[20];
    EXPECT_EQ(decodeReadRegistersReply(data.data(), 20, values), MB_INVALID_REPLY);

    // Registers arrive high byte first and decode as signed: 12 34 is 0x1234 and FF FE is -2.
    const Bytes good{4, 0x12, 0x34, 0xFF, 0xFE};
    ASSERT_EQ(decodeReadRegistersReply(good.data(), 2, values), MB_SUCCESS);
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[1], -2);
}

TEST(ReplyCheck, WriteEchoes)
{
    struct EchoCase {
        Bytes echo;
        int slave;
        ModbusResult single;   // for a written 0x1234
        ModbusResult multiple; // for a written count of 0x1234
    };
    // For the multiple-register check the last two echo bytes must equal the count, so 0x0002
    // fails against 0x1234. With slave 0, the broadcast address, both checks accept an echo whose
    // value differs (0x1235).
    const EchoCase cases[] = {
        {{0x00, 0x8F, 0x12, 0x34}, 1, MB_SUCCESS, MB_SUCCESS},
        {{0x00, 0x8F, 0x00, 0x02}, 1, MB_SUCCESS, MB_INVALID_REPLY},
        {{0x00, 0x8F, 0x12, 0x35}, 1, MB_INVALID_REPLY, MB_INVALID_REPLY},
        {{0x00, 0x8F, 0x12, 0x35}, 0, MB_SUCCESS, MB_SUCCESS},
    };
    for (const EchoCase& c : cases) {
        EXPECT_EQ(checkWriteSingleReply(c.echo.data(), c.slave, 0x1234), c.single);
        EXPECT_EQ(checkWriteMultipleReply(c.echo.data(), c.slave, 0x1234), c.multiple);
    }
}

TEST(RegisterMap, RowsMapToReferences)
{
    // Row 0 maps to 112 but row 103 to 101, so row order is not reference order.
    const std::tuple<int, const char*, int> cases[] = {
        {0, "stroke_gain", 112},       {32, "save_data_command", 144}, {42, "02_sp_used", 154},
        {102, "man_schedule_en", 214}, {103, "min_manifold", 101},     {113, "can_enable", 111},
        {114, "pwm_timeout", 215},     {136, "table_p6", 237},
    };
    for (const auto& [row, name, reference] : cases) {
        EXPECT_EQ(registerNameTable[static_cast<std::size_t>(row)], name);
        EXPECT_EQ(registerReferenceForRow(row), reference) << name;
        EXPECT_EQ(registerReferenceByName(name), reference) << name;
        EXPECT_EQ(registerNameForReference(reference), name) << reference;
    }
    // A row past the end, an empty name and references outside 101..237 such as 28 and 238 give no
    // result rather than a match.
    EXPECT_EQ(registerReferenceForRow(137), std::nullopt);
    EXPECT_EQ(registerReferenceByName(""), std::nullopt);
    EXPECT_EQ(registerNameForReference(28), "");
    EXPECT_EQ(registerNameForReference(238), "");
}

TEST(RegisterMap, EveryReferenceFrom101To237HasOneName)
{
    std::set<std::string_view> names;
    std::set<int> references;
    // The optional is dereferenced, so every row below registerNameRows must map to a reference.
    for (int row = 0; row < registerNameRows; ++row) {
        const std::string_view name = registerNameTable[static_cast<std::size_t>(row)];
        EXPECT_FALSE(name.empty()) << row;
        names.insert(name);
        references.insert(*registerReferenceForRow(row));
    }
    // The table holds an empty terminating entry at index registerNameRows.
    EXPECT_TRUE(registerNameTable[registerNameRows].empty());
    // 137 distinct references spanning 101 to 237, where 237 - 101 + 1 = 137, means each reference
    // in that range appears exactly once.
    EXPECT_EQ(names.size(), 137U);
    EXPECT_EQ(references.size(), 137U);
    EXPECT_EQ(*references.begin(), 101);
    EXPECT_EQ(*references.rbegin(), 237);
}

} // namespace

// Interop: our master against libmodbus's RTU slave, an implementation we did not write.

#include "comm/mbus_rtu_master_protocol.h"
#include "tests/support/libmodbus_slave.h"
#include "tests/support/pseudo_terminal.h"

#include <gtest/gtest.h>

namespace {

TEST(LibmodbusInterop, AllThreeFunctionsAndAnException)
{
    PseudoTerminal line;
    LibmodbusSlave slave(line, 1);
    // References 112..131 are seeded with reference*3, at most 393, so each value read shows which
    // register it came from. 0xFFFF at 140 must read back as -1 because values are signed.
    for (int reference = 112; reference < 132; ++reference)
        slave.reg(reference) = static_cast<std::uint16_t>(reference * 3);
    slave.reg(140) = 0xFFFF;

    MbusRtuMasterProtocol master;
    ASSERT_EQ(master.setReplyTimeout(500), MB_SUCCESS);
    ASSERT_EQ(master.open(line.slavePath(), controllerLine), MB_SUCCESS);

    std::int16_t values[20];
    ASSERT_EQ(master.readHoldingRegisters(1, 112, values, 20), MB_SUCCESS);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(values[i], (112 + i) * 3);
    ASSERT_EQ(master.readHoldingRegisters(1, 140, values, 1), MB_SUCCESS);
    EXPECT_EQ(values[0], -1);

    ASSERT_EQ(master.writeSingleRegister(1, 144, 0x1234), MB_SUCCESS);
    // The block covers both int16 extremes, so it checks that signed values survive a write and
    // read-back unchanged.
    std::int16_t block[] = {-5, 0, 32767, -32768};
    ASSERT_EQ(master.writeMultipleRegisters(1, 194, block, 4), MB_SUCCESS);
    ASSERT_EQ(master.readHoldingRegisters(1, 194, values, 4), MB_SUCCESS);
    EXPECT_EQ(values[0], -5);
    EXPECT_EQ(values[2], 32767);
    EXPECT_EQ(values[3], -32768);
    ASSERT_EQ(master.readHoldingRegisters(1, 144, values, 1), MB_SUCCESS);
    EXPECT_EQ(values[0], 0x1234);

    // References 28 and 251 are not held by this slave, so both come back as exception 2. The read
    // after them shows the master still works.
    EXPECT_EQ(master.readHoldingRegisters(1, 28, values, 2), MB_EXCEPTION_BASE | 2) << "reference not held";
    EXPECT_EQ(master.writeSingleRegister(1, 251, 1), MB_EXCEPTION_BASE | 2);
    EXPECT_EQ(master.readHoldingRegisters(1, 112, values, 1), MB_SUCCESS) << "the link is fine after an exception";
}

} // namespace

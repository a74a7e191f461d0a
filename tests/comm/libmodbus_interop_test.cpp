// Interop: our master against libmodbus's RTU slave, an implementation we did not write.

#include "mbus_rtu_master_protocol.h"
#include "pseudo_terminal.h"

#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

// libmodbus's RTU server on the master side of a pseudo-terminal, holding registers
// 101..250 (wire addresses 100..249).
class LibmodbusSlave {
public:
    static constexpr int firstAddress = 100;
    static constexpr int registerCount = 150;

    LibmodbusSlave(PseudoTerminal& line, int slaveId)
    {
        context_ = modbus_new_rtu("/dev/null", 9600, 'E', 8, 1); // never connected: it serves our descriptor
        modbus_set_slave(context_, slaveId);
        modbus_set_socket(context_, line.masterFd());
        modbus_set_indication_timeout(context_, 0, 50'000);
        mapping_ = modbus_mapping_new_start_address(0, 0, 0, 0, firstAddress, registerCount, 0, 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~LibmodbusSlave()
    {
        stop_ = true;
        thread_.join();
        modbus_mapping_free(mapping_);
        modbus_free(context_); // not modbus_close: the descriptor belongs to the pseudo-terminal
    }
    LibmodbusSlave(const LibmodbusSlave&) = delete;
    LibmodbusSlave& operator=(const LibmodbusSlave&) = delete;

    // Holding register by 1-based reference (the server thread only touches it inside a reply).
    [[nodiscard]] std::uint16_t& reg(int reference) { return mapping_->tab_registers[reference - 1 - firstAddress]; }

private:
    void serve()
    {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            const int length = modbus_receive(context_, query);
            if (length > 0)
                modbus_reply(context_, query, length, mapping_);
        }
    }

    modbus_t* context_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(LibmodbusInterop, AllThreeFunctionsAndAnException)
{
    PseudoTerminal line;
    LibmodbusSlave slave(line, 1);
    for (int reference = 112; reference < 132; ++reference)
        slave.reg(reference) = static_cast<std::uint16_t>(reference * 3);
    slave.reg(140) = 0xFFFF;

    MbusRtuMasterProtocol master;
    ASSERT_EQ(master.setReplyTimeout(500), MB_SUCCESS);
    ASSERT_EQ(master.open(line.slavePath(), 9600, 8, 1, 2), MB_SUCCESS);

    std::int16_t values[20];
    ASSERT_EQ(master.readHoldingRegisters(1, 112, values, 20), MB_SUCCESS);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(values[i], (112 + i) * 3);
    ASSERT_EQ(master.readHoldingRegisters(1, 140, values, 1), MB_SUCCESS);
    EXPECT_EQ(values[0], -1);

    ASSERT_EQ(master.writeSingleRegister(1, 144, 0x1234), MB_SUCCESS);
    std::int16_t block[] = {-5, 0, 32767, -32768};
    ASSERT_EQ(master.writeMultipleRegisters(1, 194, block, 4), MB_SUCCESS);
    ASSERT_EQ(master.readHoldingRegisters(1, 194, values, 4), MB_SUCCESS);
    EXPECT_EQ(values[0], -5);
    EXPECT_EQ(values[2], 32767);
    EXPECT_EQ(values[3], -32768);
    ASSERT_EQ(master.readHoldingRegisters(1, 144, values, 1), MB_SUCCESS);
    EXPECT_EQ(values[0], 0x1234);

    EXPECT_EQ(master.readHoldingRegisters(1, 28, values, 2), MB_EXCEPTION_BASE | 2) << "reference not held";
    EXPECT_EQ(master.writeSingleRegister(1, 251, 1), MB_EXCEPTION_BASE | 2);
    EXPECT_EQ(master.readHoldingRegisters(1, 112, values, 1), MB_SUCCESS) << "the link is fine after an exception";
}

} // namespace

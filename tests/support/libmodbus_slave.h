#pragma once

#include "tests/support/pseudo_terminal.h"

#include <modbus/modbus.h>

#include <atomic>
#include <cstdint>
#include <thread>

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

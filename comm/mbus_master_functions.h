#pragma once

#include "comm/hmtimer.h"
#include "comm/modbus_result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

// The register functions every Modbus master offers, over an abstract transceive().
// Register references are 1-based (reference r is wire address r - 1); values are signed 16-bit.
class MbusMasterFunctions {
public:
    MbusMasterFunctions();
    virtual ~MbusMasterFunctions();
    MbusMasterFunctions(const MbusMasterFunctions&) = delete;
    MbusMasterFunctions& operator=(const MbusMasterFunctions&) = delete;

    [[nodiscard]] virtual bool isOpen() const;
    virtual void close();

    // One request/reply exchange with retries. replyLength is the expected reply data length.
    [[nodiscard]] virtual ModbusResult transceive(int slave, int function, const std::uint8_t* request,
                                                  int requestLength, std::uint8_t* reply, int replyLength) = 0;

    // Function 3. slave 1..255, reference 1..65536, count 1..125. After any failure the first
    // count values are zero (unless count itself is out of range).
    [[nodiscard]] ModbusResult readHoldingRegisters(int slave, int reference, std::int16_t* values, int count);
    // Function 6. slave 0..255 (0 = broadcast, no reply awaited), reference 1..65536.
    [[nodiscard]] ModbusResult writeSingleRegister(int slave, int reference, std::int16_t value);
    // Function 16. slave 0..255, reference 1..65536, count 1..100.
    [[nodiscard]] ModbusResult writeMultipleRegisters(int slave, int reference, const std::int16_t* values, int count);

    // Options change only while the port is closed: 2 while open, 1 when out of range.
    [[nodiscard]] ModbusResult setRetryCount(int retries);     // 0..10
    [[nodiscard]] ModbusResult setReplyTimeout(int timeoutMs); // 1..100000
    [[nodiscard]] ModbusResult setPollDelay(int delayMs);      // 0..100000

    // Asked before every attempt (any time, open or closed): once it answers true, transactions
    // end with MB_CANCELLED without touching the line. A program that is asked to end sets it,
    // so that a cycle of reads on a silent line stops after the attempt under way.
    void setAbortCheck(std::function<bool()> check) { abortCheck_ = std::move(check); }

    [[nodiscard]] int retryCount() const { return retryCount_; }
    [[nodiscard]] int replyTimeoutMs() const { return replyTimeoutMs_; }
    [[nodiscard]] int pollDelayMs() const { return pollDelayMs_; }

protected:
    [[nodiscard]] bool abortRequested() const { return abortCheck_ && abortCheck_(); }

    int retryCount_ = 0;
    int replyTimeoutMs_ = 1000;
    int pollDelayMs_ = 0;
    DeadlineTimer pollDelayDeadline_; // earliest start of the next attempt

private:
    [[nodiscard]] ModbusResult readRegisterBlock(int function, int slave, int reference, std::int16_t* values,
                                                 int count);
    [[nodiscard]] ModbusResult setOption(int& option, int value, int lowest, int highest);

    std::array<std::uint8_t, 260> dataBuffer_{}; // reply data of the register functions
    std::function<bool()> abortCheck_;
};

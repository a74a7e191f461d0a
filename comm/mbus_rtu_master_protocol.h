#pragma once

#include "comm/line_trace.h"
#include "comm/mbus_frames.h"
#include "comm/mbus_serial_master_protocol.h"

#include <array>
#include <cstdint>
#include <functional>

// Modbus RTU master: binary frames with a CRC, delimited by line silence.
class MbusRtuMasterProtocol : public MbusSerialMasterProtocol {
public:
    MbusRtuMasterProtocol() = default;
    ~MbusRtuMasterProtocol() override;

    [[nodiscard]] ModbusResult openDefault(const std::string& portName, long baud) override;
    // RTU needs 8 data bits: anything else is refused with 1 before the port is touched.
    [[nodiscard]] ModbusResult open(const std::string& portName, const LineSettings& line) override;
    [[nodiscard]] ModbusResult deliverFrame(int slave, int function, const std::uint8_t* request, int requestLength,
                                            std::uint8_t* reply, int replyLength) override;

    // Sees each attempt's frames as they went (the line monitor, a trace file), on the thread
    // that runs the exchange. Unset, an exchange copies nothing.
    using ExchangeObserver = std::function<void(const LineExchange&)>;
    void setExchangeObserver(ExchangeObserver observer) { observer_ = std::move(observer); }

    // The idle time that separates two frames at the open baud rate.
    [[nodiscard]] std::uint32_t frameSilenceMs() const { return frameSilenceMs_; }

    // Four character times of 11 bits, in milliseconds, at least 1 (9600 baud: 5 ms).
    [[nodiscard]] static std::uint32_t frameSilenceMsForBaud(long baud);

private:
    [[nodiscard]] ModbusResult waitForLineSilence();
    [[nodiscard]] ModbusResult deliverOnce(int slave, int function, const std::uint8_t* request, int requestLength,
                                           std::uint8_t* reply, int replyLength);

    std::uint32_t frameSilenceMs_ = frameSilenceMsForBaud(9600);
    std::array<std::uint8_t, rtuFrameBufferSize> frame_{}; // the reply overwrites the request
    int replyFrameLength_ = 0;                              // of the last reply read whole
    ExchangeObserver observer_;
};

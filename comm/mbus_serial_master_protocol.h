#pragma once

#include "comm/hmserio.h"
#include "comm/mbus_master_functions.h"

#include <string>

// A Modbus master on a serial port: opening and closing the line, the retry loop, RTS control.
// The framing of one attempt (deliverFrame) belongs to the concrete protocol.
class MbusSerialMasterProtocol : public MbusMasterFunctions {
public:
    MbusSerialMasterProtocol() = default;
    ~MbusSerialMasterProtocol() override;

    [[nodiscard]] bool isOpen() const override;
    void close() override;

    // At most 1 + retryCount attempts; only a checksum error, an invalid frame and a reply
    // time-out are worth another attempt. No attempt starts once the abort check says so.
    [[nodiscard]] ModbusResult transceive(int slave, int function, const std::uint8_t* request, int requestLength,
                                          std::uint8_t* reply, int replyLength) override;

    // open at baud, 8 data bits, no parity, 1 stop bit.
    [[nodiscard]] virtual ModbusResult openDefault(const std::string& portName, long baud);
    // 2 when already open, 67 when another program holds the port, 68 when this user may not
    // open it, 66 when it cannot be opened otherwise (it does not exist, for one), 1 when it
    // refuses the settings.
    [[nodiscard]] virtual ModbusResult open(const std::string& portName, const LineSettings& line);
    // Raises RTS around each request and drops it delayMs after the flush (0 turns this off).
    [[nodiscard]] virtual ModbusResult setRtsDelay(int delayMs);

    // One attempt: send the request and check the reply.
    [[nodiscard]] virtual ModbusResult deliverFrame(int slave, int function, const std::uint8_t* request,
                                                    int requestLength, std::uint8_t* reply, int replyLength) = 0;

protected:
    SerialPort port_;
    bool rtsControlEnabled_ = false;
    int rtsDelayMs_ = 0;
};

/*
 * Owns the serial port of the Modbus master. open checks the settings and configures the port.
 * transceive repeats attempts of the derived protocol's deliverFrame. RTS settings can change only
 * while the port is closed; they take effect on the next open and on every attempt after it.
 */
#include "comm/mbus_serial_master_protocol.h"

MbusSerialMasterProtocol::~MbusSerialMasterProtocol() { port_.close(); }

bool MbusSerialMasterProtocol::isOpen() const { return port_.isOpen(); }

void MbusSerialMasterProtocol::close() { port_.close(); }

ModbusResult MbusSerialMasterProtocol::transceive(int slave, int function, const std::uint8_t* request,
                                                  int requestLength, std::uint8_t* reply, int replyLength)
{
    // With a retry count of 2, at most three attempts are made in all.
    int retriesLeft = retryCount_;
    // A closed port answers 2 even when an abort has been requested.
    if (!isOpen())
        return MB_ILLEGAL_STATE;
    for (;;) {
        if (abortRequested())
            return MB_CANCELLED;
        const ModbusResult result = deliverFrame(slave, function, request, requestLength, reply, replyLength);
        const bool worthRetrying =
            result == MB_CHECKSUM_ERROR || result == MB_INVALID_FRAME || result == MB_REPLY_TIMEOUT;
        if (!worthRetrying || retriesLeft <= 0)
            return result;
        --retriesLeft;
    }
}

ModbusResult MbusSerialMasterProtocol::openDefault(const std::string& portName, long baud)
{
    return open(portName, LineSettings{baud, 8, Parity::none, StopBits::one});
}

ModbusResult MbusSerialMasterProtocol::open(const std::string& portName, const LineSettings& line)
{
    // Checked before the settings, so an open port answers 2 whatever the settings are.
    if (isOpen())
        return MB_ILLEGAL_STATE;
    if (line.dataBits != 7 && line.dataBits != 8)
        return MB_ILLEGAL_ARGUMENT;
    const SerialResult opened = port_.open(portName);
    if (opened == SER_ACCESS_DENIED)
        return MB_PORT_BUSY;
    if (opened == SER_PERMISSION_DENIED)
        return MB_PORT_NO_PERMISSION;
    if (opened != SER_OK)
        return MB_OPEN_ERROR;
    if (port_.configure(line, Handshake::none) != SER_OK) {
        port_.close(); // a port left open on refused settings would answer with wrong framing
        return MB_ILLEGAL_ARGUMENT;
    }
    // RTS starts low at open, so it is raised only around requests.
    if (rtsControlEnabled_)
        (void)port_.dropRts();
    return MB_SUCCESS;
}

ModbusResult MbusSerialMasterProtocol::setRtsDelay(int delayMs)
{
    // The range is checked before the state, so an out-of-range delay gives 1 even while the port
    // is open.
    if (delayMs < 0 || delayMs > 100000)
        return MB_ILLEGAL_ARGUMENT;
    if (isOpen())
        return MB_ILLEGAL_STATE;
    rtsDelayMs_ = delayMs;
    rtsControlEnabled_ = delayMs != 0;
    return MB_SUCCESS;
}

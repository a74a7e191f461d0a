/*
 * Runs one RTU attempt at a time over the serial port of its base. deliverOnce validates its
 * arguments and builds the request in frame_. It then waits out the poll delay and line silence
 * and writes under optional RTS control. Finally it reads the reply into the same buffer in two
 * steps and checks it. When an observer is set, deliverFrame wraps this: it rebuilds the sent
 * frame, times the attempt and passes both frames on. A successful open sets frameSilenceMs_.
 */
#include "comm/mbus_rtu_master_protocol.h"

#include <cmath>

MbusRtuMasterProtocol::~MbusRtuMasterProtocol() = default;

std::uint32_t MbusRtuMasterProtocol::frameSilenceMsForBaud(long baud)
{
    if (baud <= 0)
        return 1;
    // 11 bits a character, 4 characters, in ms; rounded to nearest with ties to even.
    const double silence = std::nearbyint(11000.0 / static_cast<double>(baud) * 4.0 + 0.5);
    return silence <= 1.0 ? 1U : static_cast<std::uint32_t>(silence);
}

ModbusResult MbusRtuMasterProtocol::openDefault(const std::string& portName, long baud)
{
    return open(portName, LineSettings{baud, 8, Parity::none, StopBits::one});
}

ModbusResult MbusRtuMasterProtocol::open(const std::string& portName, const LineSettings& line)
{
    // The base class accepts 7 data bits as well; RTU refuses them before the port is opened.
    if (line.dataBits != 8 || line.baud <= 0)
        return MB_ILLEGAL_ARGUMENT;
    const ModbusResult result = MbusSerialMasterProtocol::open(portName, line);
    // Only a line that is now open at this baud changes the silence that delimits its frames.
    if (result == MB_SUCCESS)
        frameSilenceMs_ = frameSilenceMsForBaud(line.baud);
    return result;
}

ModbusResult MbusRtuMasterProtocol::waitForLineSilence()
{
    // A line that never falls silent must not hold the master for ever: give up after one
    // reply time-out, as if the request could not be sent.
    DeadlineTimer giveUp;
    giveUp.setMs(replyTimeoutMs_);
    // Each byte that arrives is dropped and the silence window restarts; only a full
    // frameSilenceMs_ with no byte ends the wait.
    std::uint8_t discarded = 0;
    for (;;) {
        const SerialResult result = port_.read(&discarded, 1, static_cast<int>(frameSilenceMs_));
        if (result == SER_TIMEOUT)
            return MB_SUCCESS;
        if (result != SER_OK)
            return MB_IO_ERROR;
        if (giveUp.expired())
            return MB_SEND_TIMEOUT;
    }
}

ModbusResult MbusRtuMasterProtocol::deliverFrame(int slave, int function, const std::uint8_t* request,
                                                 int requestLength, std::uint8_t* reply, int replyLength)
{
    if (!observer_)
        return deliverOnce(slave, function, request, requestLength, reply, replyLength);
    LineExchange exchange;
    // The request is rebuilt here because deliverOnce overwrites frame_ with the reply; arguments
    // that deliverOnce would refuse leave the traced request empty.
    if (requestLength >= 0 && requestLength + 4 <= rtuFrameBufferSize && (requestLength == 0 || request != nullptr)) {
        std::array<std::uint8_t, rtuFrameBufferSize> sent{};
        const int length = buildRtuRequest(sent.data(), slave, function, request, requestLength);
        exchange.request.assign(sent.begin(), sent.begin() + length);
    }
    exchange.sentAtMs = lineClockMs();
    exchange.result = deliverOnce(slave, function, request, requestLength, reply, replyLength);
    exchange.roundTripMs = static_cast<int>(lineClockMs() - exchange.sentAtMs);
    // deliverOnce resets replyFrameLength_ first, so an attempt that got no whole reply traces an
    // empty reply.
    exchange.reply.assign(frame_.begin(), frame_.begin() + replyFrameLength_);
    observer_(exchange);
    return exchange.result;
}

ModbusResult MbusRtuMasterProtocol::deliverOnce(int slave, int function, const std::uint8_t* request,
                                                int requestLength, std::uint8_t* reply, int replyLength)
{
    replyFrameLength_ = 0;
    if (requestLength < 0 || requestLength + 4 > rtuFrameBufferSize || replyLength + 4 > rtuFrameBufferSize ||
        (requestLength > 0 && request == nullptr) || (replyLength > 0 && reply == nullptr) || slave < 0 ||
        slave > 255 || function < 0 || function > 255)
        return MB_ILLEGAL_ARGUMENT;

    const int frameLength = buildRtuRequest(frame_.data(), slave, function, request, requestLength);
    (void)port_.purge();

    // A minimum gap between the starts of consecutive attempts.
    if (pollDelayMs_ > 0)
        pollDelayDeadline_.wait();
    // The next deadline is set from this attempt's start, so the delay spaces the starts of
    // attempts rather than adding a gap after each reply.
    pollDelayDeadline_.setMs(pollDelayMs_);

    const ModbusResult silence = waitForLineSilence();
    if (silence != MB_SUCCESS)
        return silence;

    if (rtsControlEnabled_)
        (void)port_.raiseRts();
    const SerialResult written = port_.write(frame_.data(), static_cast<std::size_t>(frameLength), replyTimeoutMs_);
    (void)port_.flush();
    // RTS is held for rtsDelayMs_ after the flush and dropped before the write result is judged,
    // so a failed write never leaves RTS raised.
    if (rtsControlEnabled_) {
        DeadlineTimer rtsHold;
        rtsHold.setMs(rtsDelayMs_);
        rtsHold.wait();
        (void)port_.dropRts();
    }
    if (written == SER_TIMEOUT)
        return MB_SEND_TIMEOUT;
    if (written != SER_OK)
        return MB_IO_ERROR;

    // A broadcast has no reply.
    if (slave == 0 || replyLength <= 0)
        return MB_SUCCESS;

    // Five bytes make a whole exception reply and show bit 7 of the function, so the rest is read
    // only after them; a read of 20 registers expects 45 bytes, leaving 40 more to read.
    SerialResult received = port_.read(frame_.data(), 5, replyTimeoutMs_);
    const int replyFrameLength = received == SER_OK ? rtuReplyLength(frame_.data(), replyLength) : 0;
    if (received == SER_OK && replyFrameLength > 5)
        received = port_.read(frame_.data() + 5, static_cast<std::size_t>(replyFrameLength - 5), replyTimeoutMs_);
    if (received == SER_TIMEOUT)
        return MB_REPLY_TIMEOUT;
    if (received != SER_OK)
        return MB_IO_ERROR;
    // The length is set before the check, so a frame with a bad CRC or the wrong slave still
    // reaches the trace.
    replyFrameLength_ = replyFrameLength;
    return checkRtuReply(frame_.data(), replyFrameLength, slave, function, reply, replyLength);
}

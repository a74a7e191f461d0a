// The RTU master against a scripted slave on a real pseudo-terminal: what goes on the wire,
// what comes back, which failures are retried, and how the options and the open behave.

#include "comm/mbus_rtu_master_protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

// Each test gets its own pseudo-terminal and a closed master; the master opens the line's slave
// path while a ScriptedSlave given the same line_ answers, so every byte sent or received crosses
// a real terminal device.
class RtuMaster : public ::testing::Test {
protected:
    // Opens with the controller's line settings and a short reply time-out so that
    // silent-slave cases finish quickly.
    void openMaster(int retries = 0)
    {
        // The options are set before open because the master refuses its setters once open (see
        // OptionsChangeOnlyWhileClosed); with retries 3 a failing read makes four attempts.
        ASSERT_EQ(master_.setRetryCount(retries), MB_SUCCESS);
        ASSERT_EQ(master_.setReplyTimeout(100), MB_SUCCESS);
        ASSERT_EQ(master_.open(line_.slavePath(), controllerLine), MB_SUCCESS);
    }

    // Declared before master_, so it is destroyed after it: the master goes away while its device
    // still exists.
    PseudoTerminal line_;
    MbusRtuMasterProtocol master_;
};

TEST_F(RtuMaster, ReadSendsTheRequestAndDecodesTheReply)
{
    openMaster();
    std::vector<std::uint16_t> values;
    // Odd entries carry the top bit, e.g. i = 1 gives 1000 + 0x8000 = 33768, which must come back
    // as the int16 -31768; even entries stay positive.
    for (std::uint16_t i = 0; i < 20; ++i)
        values.push_back(static_cast<std::uint16_t>(1000 * i + 0x8000 * (i % 2)));
    ScriptedSlave slave(line_, [&](const Bytes&) { return readReply(1, values); });

    std::int16_t read[20];
    // Reference 112 goes out as register address 0x006F (111), so references are one-based; 20
    // registers are 0x0014, and the last two bytes are the frame's CRC.
    ASSERT_EQ(master_.readHoldingRegisters(1, 112, read, 20), MB_SUCCESS);
    EXPECT_EQ(slave.requests().at(0), (Bytes{0x01, 0x03, 0x00, 0x6F, 0x00, 0x14, 0x75, 0xD8}));
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_EQ(read[i], static_cast<std::int16_t>(values[i])) << i;
}

TEST_F(RtuMaster, WritesSendTheirFramesAndCheckTheEcho)
{
    openMaster();
    // The lambda reads echo by reference when each request arrives, so reassigning it before a
    // call chooses what the slave answers to that call.
    Bytes echo;
    ScriptedSlave slave(line_, [&](const Bytes&) { return withCrc(echo); });

    // Reference 144 is address 0x008F; an echo equal to the request is the normal reply to
    // function 0x06.
    echo = {0x01, 0x06, 0x00, 0x8F, 0x12, 0x34};
    EXPECT_EQ(master_.writeSingleRegister(1, 144, 0x1234), MB_SUCCESS);
    echo = {0x01, 0x06, 0x00, 0x8F, 0x00, 0x02};
    EXPECT_EQ(master_.writeSingleRegister(1, 144, 0x1234), MB_SUCCESS);
    echo = {0x01, 0x06, 0x00, 0x8F, 0x12, 0x35};
    EXPECT_EQ(master_.writeSingleRegister(1, 144, 0x1234), MB_INVALID_REPLY);
    EXPECT_EQ(slave.requests().at(0), (Bytes{0x01, 0x06, 0x00, 0x8F, 0x12, 0x34, 0xB5, 0x56}));

    // Values run from -50 to 49, so the first register -50 goes out as the big-endian bytes 0xFF
    // 0xCE.
    std::int16_t block[100];
    for (int i = 0; i < 100; ++i)
        block[i] = static_cast<std::int16_t>(i - 50);
    echo = {0x01, 0x10, 0x00, 0x64, 0x00, 0x64};
    EXPECT_EQ(master_.writeMultipleRegisters(1, 101, block, 100), MB_SUCCESS);
    const Bytes request = slave.requests().back();
    // 209 bytes are slave, function, two address bytes, two count bytes, a byte count of 200, 100
    // two-byte registers and two CRC bytes: 1 + 1 + 2 + 2 + 1 + 200 + 2.
    ASSERT_EQ(request.size(), 209U);
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 9),
              (Bytes{0x01, 0x10, 0x00, 0x64, 0x00, 0x64, 200, 0xFF, 0xCE}));
    // The echo names 99 registers (0x63) where 100 were written, so the reply is refused.
    echo = {0x01, 0x10, 0x00, 0x64, 0x00, 0x63};
    EXPECT_EQ(master_.writeMultipleRegisters(1, 101, block, 100), MB_INVALID_REPLY);
}

TEST_F(RtuMaster, ArgumentErrorsSendNothingAndZeroTheReadArray)
{
    openMaster();
    // The slave never answers; any call that reached the line would show up in requestCount.
    ScriptedSlave slave(line_, [](const Bytes&) { return Bytes{}; });
    // 126 entries so the out-of-range count 126 still fits the array; block has 101 for the same
    // reason.
    std::int16_t values[126];
    std::int16_t block[101] = {};

    struct Call {
        const char* name;
        std::function<ModbusResult()> run;
    };
    // Each entry breaks exactly one argument while the rest stay valid, so each rejection is tied
    // to that one argument.
    const Call calls[] = {
        {"read reference 0", [&] { return master_.readHoldingRegisters(1, 0, values, 2); }},
        {"read reference 65537", [&] { return master_.readHoldingRegisters(1, 65537, values, 2); }},
        {"read slave 0", [&] { return master_.readHoldingRegisters(0, 1, values, 2); }},
        {"read slave 256", [&] { return master_.readHoldingRegisters(256, 1, values, 2); }},
        {"read count 126", [&] { return master_.readHoldingRegisters(1, 1, values, 126); }},
        {"read count 0", [&] { return master_.readHoldingRegisters(1, 1, values, 0); }},
        {"write reference 0", [&] { return master_.writeSingleRegister(1, 0, 1); }},
        {"write slave -1", [&] { return master_.writeSingleRegister(-1, 1, 1); }},
        {"write 101 values", [&] { return master_.writeMultipleRegisters(1, 1, block, 101); }},
        {"write 0 values", [&] { return master_.writeMultipleRegisters(1, 1, block, 0); }},
    };
    for (const Call& call : calls) {
        std::fill(std::begin(values), std::end(values), std::int16_t{7});
        EXPECT_EQ(call.run(), MB_ILLEGAL_ARGUMENT) << call.name;
    }
    // Reading the far end until it stays quiet for 30 ms shows no byte reached the wire, apart
    // from what the slave counted.
    EXPECT_EQ(line_.readUntilQuiet(30), Bytes{}) << "nothing may reach the line";
    EXPECT_EQ(slave.requestCount(), 0U);

    std::fill(std::begin(values), std::end(values), std::int16_t{7});
    // Here the reference is bad but the count 3 is in range, so exactly entries 0 to 2 are zeroed
    // and entry 3 keeps its 7.
    ASSERT_EQ(master_.readHoldingRegisters(1, 0, values, 3), MB_ILLEGAL_ARGUMENT);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[2], 0);
    EXPECT_EQ(values[3], 7) << "only count entries are zeroed";
    std::fill(std::begin(values), std::end(values), std::int16_t{7});
    // With the count itself out of range the array is left as it was filled.
    ASSERT_EQ(master_.readHoldingRegisters(1, 1, values, 126), MB_ILLEGAL_ARGUMENT);
    EXPECT_EQ(values[0], 7) << "an out-of-range count leaves the array alone";
}

TEST_F(RtuMaster, OnlyChecksumFrameAndTimeoutFailuresAreRetried)
{
    struct RetryCase {
        const char* name;
        Bytes reply;
        ModbusResult result;
        std::size_t attempts;
    };
    // With three retries, silence, a bad CRC, a frame from slave 2 and a 5-byte fragment of a
    // 9-byte reply are each tried four times; an exception reply and a byte count of 2 for a
    // two-register read end after the first attempt.
    const RetryCase cases[] = {
        {"silent slave", {}, MB_REPLY_TIMEOUT, 4},
        {"bad checksum", {0x01, 0x03, 0x04, 0, 1, 0, 2, 0xAA, 0xBB}, MB_CHECKSUM_ERROR, 4},
        {"other slave", readReply(2, {1, 2}), MB_INVALID_FRAME, 4},
        {"short reply", {0x01, 0x03, 0x04, 0, 1}, MB_REPLY_TIMEOUT, 4},
        {"exception", withCrc({0x01, 0x83, 0x02}), 162, 1},
        {"wrong byte count", withCrc({0x01, 0x03, 0x02, 0, 1, 0, 2}), MB_INVALID_REPLY, 1},
    };
    // One attempt plus three retries gives the 4 in the table.
    openMaster(3);
    for (const RetryCase& c : cases) {
        // A fresh slave per case, so requestCount counts only this case's attempts.
        ScriptedSlave slave(line_, [&](const Bytes&) { return c.reply; });
        std::int16_t values[2] = {5, 5};
        EXPECT_EQ(master_.readHoldingRegisters(1, 28, values, 2), c.result) << c.name;
        EXPECT_EQ(slave.requestCount(), c.attempts) << c.name;
        // values start at 5, so a 0 here shows the master cleared the array on failure.
        EXPECT_EQ(values[0], 0) << c.name << ": a failed read leaves zeros";
    }
}

TEST_F(RtuMaster, AnAbortStopsBeforeTheNextAttemptAndTheNextTransaction)
{
    openMaster(3);
    std::atomic<bool> ending{false};
    // The check turns true only once the slave has seen the first request, while the master waits
    // for the reply.
    master_.setAbortCheck([&] { return ending.load(); });
    ScriptedSlave slave(line_, [&](const Bytes&) {
        ending = true; // asked to end while the first attempt waits for a reply
        return Bytes{};
    });
    std::int16_t values[2] = {5, 5};
    // The read is cut off while waiting instead of being retried three times, and the write after
    // it is refused without sending a frame.
    EXPECT_EQ(master_.readHoldingRegisters(1, 28, values, 2), MB_CANCELLED);
    EXPECT_EQ(master_.writeSingleRegister(1, 5, 1), MB_CANCELLED);
    EXPECT_EQ(slave.requestCount(), 1U) << "no retry and no further frame once the end is asked for";
    EXPECT_EQ(values[0], 0);
}

TEST_F(RtuMaster, LateAndOverlongRepliesDoNotSpoilTheNextExchange)
{
    openMaster();
    int answered = 0;
    ScriptedSlave slave(line_, [&](const Bytes&) {
        ++answered;
        Bytes reply = readReply(1, {static_cast<std::uint16_t>(answered)});
        if (answered == 1)
            reply.insert(reply.end(), {0xDE, 0xAD, 0xBE}); // trailing noise after the frame
        return reply;
    });
    std::int16_t value = 0;
    ASSERT_EQ(master_.readHoldingRegisters(1, 28, &value, 1), MB_SUCCESS);
    EXPECT_EQ(value, 1);
    // Had the three noise bytes after the first reply stayed buffered they would lead the second
    // reply and spoil its frame; the value 2 shows the fresh reply was decoded.
    ASSERT_EQ(master_.readHoldingRegisters(1, 28, &value, 1), MB_SUCCESS);
    EXPECT_EQ(value, 2);
}

TEST_F(RtuMaster, BroadcastWriteAwaitsNoReply)
{
    // No ScriptedSlave is made, so nothing answers; a master that waited would spend four reply
    // time-outs before failing.
    openMaster(3);
    // Nobody answers: a master that waited for a reply would report a time-out.
    EXPECT_EQ(master_.writeSingleRegister(0, 144, 0x1234), MB_SUCCESS);
    std::int16_t values[2] = {1, 2};
    EXPECT_EQ(master_.writeMultipleRegisters(0, 101, values, 2), MB_SUCCESS);
    Bytes expected = withCrc({0x00, 0x06, 0x00, 0x8F, 0x12, 0x34});
    const Bytes second = withCrc({0x00, 0x10, 0x00, 0x64, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02});
    expected.insert(expected.end(), second.begin(), second.end());
    // Both broadcast frames appear whole and back to back, the second carrying slave 0, address
    // 0x0064, two registers and byte count 4.
    EXPECT_EQ(line_.readBytes(expected.size(), 1000), expected);
}

TEST_F(RtuMaster, TransceiveNeedsAnOpenPort)
{
    std::uint8_t request[4] = {0, 27, 0, 2};
    std::uint8_t reply[5];
    // The port was never opened, so both the raw exchange and the register read are refused and
    // nothing is written.
    EXPECT_EQ(master_.transceive(1, 3, request, 4, reply, 5), MB_ILLEGAL_STATE);
    std::int16_t values[2];
    EXPECT_EQ(master_.readHoldingRegisters(1, 28, values, 2), MB_ILLEGAL_STATE);
    EXPECT_EQ(line_.readUntilQuiet(20), Bytes{});
}

TEST_F(RtuMaster, OptionsChangeOnlyWhileClosed)
{
    struct Setter {
        const char* name;
        std::function<ModbusResult(int)> set;
        std::function<int()> get;
        int outOfRange;
        int valid;
    };
    // Each out-of-range value sits just past a limit: 11 retries, a zero reply time-out, a 100001
    // ms poll delay, a negative RTS delay; the RTS delay has no getter, so its get returns the
    // valid 0.
    const Setter setters[] = {
        {"retries", [&](int v) { return master_.setRetryCount(v); }, [&] { return master_.retryCount(); }, 11, 3},
        {"reply time-out", [&](int v) { return master_.setReplyTimeout(v); }, [&] { return master_.replyTimeoutMs(); },
         0, 250},
        {"poll delay", [&](int v) { return master_.setPollDelay(v); }, [&] { return master_.pollDelayMs(); }, 100001,
         0},
        {"rts delay", [&](int v) { return master_.setRtsDelay(v); }, [] { return 0; }, -1, 0},
    };
    for (const Setter& s : setters) {
        EXPECT_EQ(s.set(s.outOfRange), MB_ILLEGAL_ARGUMENT) << s.name;
        EXPECT_EQ(s.set(s.valid), MB_SUCCESS) << s.name;
        EXPECT_EQ(s.get(), s.valid) << s.name;
    }
    ASSERT_EQ(master_.open(line_.slavePath(), controllerLine), MB_SUCCESS);
    // While open every setter is refused and the value set before open stays.
    EXPECT_EQ(master_.setRetryCount(5), MB_ILLEGAL_STATE);
    EXPECT_EQ(master_.retryCount(), 3);
    EXPECT_EQ(master_.setReplyTimeout(900), MB_ILLEGAL_STATE);
    EXPECT_EQ(master_.replyTimeoutMs(), 250);
    EXPECT_EQ(master_.setRtsDelay(10), MB_ILLEGAL_STATE);
}

TEST_F(RtuMaster, OpenResults)
{
    // Seven data bits and a baud rate of 12345 are refused and leave the port closed; a missing
    // device gives an open error of its own.
    EXPECT_EQ(master_.open(line_.slavePath(), LineSettings{9600, 7, Parity::even, StopBits::one}), MB_ILLEGAL_ARGUMENT);
    EXPECT_FALSE(master_.isOpen());
    EXPECT_EQ(master_.open("/dev/no-such-port", controllerLine), MB_OPEN_ERROR);
    EXPECT_EQ(master_.open(line_.slavePath(), LineSettings{12345, 8, Parity::even, StopBits::one}),
              MB_ILLEGAL_ARGUMENT);
    EXPECT_FALSE(master_.isOpen()) << "refused settings leave the port closed";

    // Another descriptor holding an exclusive flock on the device makes the open report the port
    // busy rather than a general open error.
    const int holder = ::open(line_.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(master_.open(line_.slavePath(), controllerLine), MB_PORT_BUSY);
    ::close(holder);
    // With opening the device denied, the result names the permission cause.
    EXPECT_EQ(withOpenDenied(line_.slavePath(), [&] { return master_.open(line_.slavePath(), controllerLine); }),
              MB_PORT_NO_PERMISSION);

    // The silence between frames follows the baud rate: 3 ms at 19200, 5 ms at the 9600 given to
    // openDefault.
    ASSERT_EQ(master_.open(line_.slavePath(), LineSettings{19200, 8, Parity::even, StopBits::one}), MB_SUCCESS);
    EXPECT_EQ(master_.frameSilenceMs(), 3U);
    EXPECT_EQ(master_.open(line_.slavePath(), controllerLine), MB_ILLEGAL_STATE);
    EXPECT_EQ(master_.frameSilenceMs(), 3U) << "a refused open keeps the open line's silence";
    // Closing twice is allowed and leaves the master closed.
    master_.close();
    master_.close();
    EXPECT_FALSE(master_.isOpen());
    ASSERT_EQ(master_.openDefault(line_.slavePath(), 9600), MB_SUCCESS);
    EXPECT_EQ(master_.frameSilenceMs(), 5U);
}

TEST_F(RtuMaster, VanishedDeviceGivesAResultAndTheMasterOpensAgain)
{
    openMaster(3);
    ScriptedSlave slave(line_, [&](const Bytes&) {
        // Three header bytes arrive, then the far end hangs up.
        line_.write({0x01, 0x03, 0x04}); // part of a reply, then the adapter is pulled
        line_.hangUp();
        return Bytes{};
    });
    std::int16_t values[2];
    // Although three retries are set, the hang-up is an I/O error at once, and stays one on the
    // next call while the master is open.
    EXPECT_EQ(master_.readHoldingRegisters(1, 28, values, 2), MB_IO_ERROR) << "not a time-out, and not retried";
    EXPECT_EQ(master_.readHoldingRegisters(1, 28, values, 2), MB_IO_ERROR);
    master_.close();

    // After close the master opens a new device and reads normally, so the earlier failure left
    // nothing behind.
    PseudoTerminal replugged;
    ScriptedSlave answering(replugged, [](const Bytes&) { return readReply(1, {720, 0}); });
    ASSERT_EQ(master_.open(replugged.slavePath(), controllerLine), MB_SUCCESS);
    ASSERT_EQ(master_.readHoldingRegisters(1, 28, values, 2), MB_SUCCESS);
    EXPECT_EQ(values[0], 720);
}

TEST_F(RtuMaster, LineThatNeverFallsSilentEndsTheAttempt)
{
    openMaster(3);
    // Keep the line's buffer full, so the master never sees a gap however the threads are scheduled.
    fcntl(line_.masterFd(), F_SETFL, fcntl(line_.masterFd(), F_GETFL) | O_NONBLOCK);
    std::atomic<bool> babbling{true};
    // The descriptor is non-blocking, so a full buffer makes write fail and the loop yields
    // instead of blocking; it keeps the buffer full until told to stop.
    std::thread babbler([&] {
        const Bytes noise(256, 0x55);
        while (babbling) {
            if (::write(line_.masterFd(), noise.data(), noise.size()) < 0)
                std::this_thread::yield();
        }
    });
    std::int16_t value = 0;
    // The master waits for a quiet line before sending and, never finding one, ends the attempt
    // with a send time-out.
    EXPECT_EQ(master_.readHoldingRegisters(1, 28, &value, 1), MB_SEND_TIMEOUT);
    babbling = false;
    babbler.join();
    EXPECT_EQ(line_.readUntilQuiet(30), Bytes{}) << "no request is sent into a busy line";
}

} // namespace

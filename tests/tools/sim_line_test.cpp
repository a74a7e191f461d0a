// The simulator's slave side on plain bytes: frame delimiting, mode texts, and the answers of
// functions 3, 6 and 16, without a terminal in between.

#include "tests/support/pseudo_terminal.h" // withCrc
#include "tools/kst2-sim/line_faults.h"
#include "tools/kst2-sim/modbus_slave.h"
#include "tools/kst2-sim/slave_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One burst of bytes as the line delivers it. after is the silence before the burst; the first
// chunk's is added to the start time like any other.
struct Chunk {
    Bytes bytes;
    std::chrono::milliseconds after = 0ms; // since the previous chunk arrived
};

// Two uppercase hex digits per byte, with a space before each byte but the first: {0x01, 0xAB}
// gives "01 AB". The four-byte cell holds the space, both digits and the terminator.
std::string hexOf(const Bytes& bytes)
{
    std::string text;
    for (const std::uint8_t b : bytes) {
        char cell[4];
        std::snprintf(cell, sizeof cell, "%s%02X", text.empty() ? "" : " ", b);
        text += cell;
    }
    return text;
}

// A reply as the transcript writes it, with its CRC added, so the cases can list frames without
// their CRC.
std::string tx(const Bytes& frameWithoutCrc) { return "tx " + hexOf(withCrc(frameWithoutCrc)); }

// The characters of a mode text as bytes, without a terminator.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Joins two byte runs, for bursts that carry noise or a bad frame in front of a good one.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Flips one bit of the final byte, which lies in the CRC that withCrc appended, so the frame no
// longer checks.
Bytes withBadCrc(const Bytes& frameWithoutCrc)
{
    Bytes bad = withCrc(frameWithoutCrc);
    bad.back() ^= 0x01;
    return bad;
}

// Drives the line as the simulator's loop does (the pause is noticed before the next chunk is
// taken in) and writes down what the master would see: replies and recognised mode texts.
std::vector<std::string> lineTranscript(const std::vector<Chunk>& chunks,
                                        std::optional<ForcedException> forced = std::nullopt)
{
    // A fresh stopped controller and link for each call, so no case inherits another's registers
    // or half-received bytes; the clock starts 1 s after the controller's zero.
    const SimTime t0{};
    ControllerConfig config;
    config.engine = EngineProgram::stopped;
    SimController controller(config, t0);
    ModbusSlave slave(controller, forced);
    SlaveLink link;
    std::vector<std::string> transcript;
    SimTime t = t0 + 1s;
    // Mode texts go into the transcript, garbage is dropped, and requests are answered at the
    // current time; an empty reply, as for a broadcast or for another slave's frame, leaves no
    // line.
    auto collect = [&] {
        for (const LinkEvent& event : link.takeEvents()) {
            if (event.kind == LinkEventKind::modeText)
                transcript.push_back("mode " + std::string(event.bytes.begin(), event.bytes.end()));
            if (event.kind != LinkEventKind::request)
                continue;
            const SlaveAnswer answer = slave.answer(event.bytes, t);
            if (!answer.reply.empty())
                transcript.push_back("tx " + hexOf(answer.reply));
        }
    };
    // The idle check comes before the chunk is taken in, so a long enough pause ends the bytes
    // already held before the new ones can join them; that is what separates the 10 ms cases and
    // keeps the 1 ms pieces together.
    for (const Chunk& chunk : chunks) {
        t += chunk.after;
        link.lineIdle(t);
        collect();
        link.receive(chunk.bytes, t);
        collect();
    }
    // A last idle one second on ends whatever is still held, so a trailing mode text or frame is
    // judged too.
    link.lineIdle(t + 1s);
    collect();
    return transcript;
}

// Addresses on the wire are one below the references: 0x1B is 27, the first of 28..29, and 0x7A
// below is reference 123.
const Bytes readFirmware = withCrc({0x01, 0x03, 0x00, 0x1B, 0x00, 0x02});         // 28..29
const std::string firmwareReply = tx({0x01, 0x03, 0x04, 0x02, 0xD0, 0x00, 0x00}); // 720, 0

struct LineCase {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<std::string> expected;
};

TEST(SimLine, FramesModeTextsAndAnswers)
{
    // Writes at 0x7A and 0xC1 are references 123 and 194..195. Exception replies carry the
    // function with its top bit set (0x83, 0x86, 0x90, 0xAB). The failing ranges are 79..82,
    // 237..238, 100 and 81. The broadcast write, sent to address 0, shows only in the 7 that the
    // next read returns. The write to 0x86 (reference 135) is still answered as slave 1, and the
    // later request to slave 2 is answered.
    const std::vector<LineCase> cases = {
        {"read of the firmware pair", {{readFirmware}}, {firmwareReply}},
        {"write single echoes and reads back",
         {{withCrc({0x01, 0x06, 0x00, 0x7A, 0x10, 0xE1})}, {withCrc({0x01, 0x03, 0x00, 0x7A, 0x00, 0x01}), 10ms}},
         {tx({0x01, 0x06, 0x00, 0x7A, 0x10, 0xE1}), tx({0x01, 0x03, 0x02, 0x10, 0xE1})}},
        {"write multiple echoes address and count, and reads back",
         {{withCrc({0x01, 0x10, 0x00, 0xC1, 0x00, 0x02, 0x04, 0x27, 0x10, 0x80, 0x01})},
          {withCrc({0x01, 0x03, 0x00, 0xC1, 0x00, 0x02}), 10ms}},
         {tx({0x01, 0x10, 0x00, 0xC1, 0x00, 0x02}), tx({0x01, 0x03, 0x04, 0x27, 0x10, 0x80, 0x01})}},
        {"a frame in two pieces close together is one frame",
         {{Bytes(readFirmware.begin(), readFirmware.begin() + 3)},
          {Bytes(readFirmware.begin() + 3, readFirmware.end()), 1ms}},
         {firmwareReply}},
        {"a frame broken by a pause is no frame",
         {{Bytes(readFirmware.begin(), readFirmware.begin() + 3)},
          {Bytes(readFirmware.begin() + 3, readFirmware.end()), 10ms}},
         {}},
        {"bad CRC is not answered, the next frame is",
         {{withBadCrc({0x01, 0x03, 0x00, 0x1B, 0x00, 0x02})}, {readFirmware, 10ms}},
         {firmwareReply}},
        {"bad CRC and a good frame in one burst: resynchronised",
         {{withBadCrc({0x01, 0x03, 0x00, 0x1B, 0x00, 0x02}) + readFirmware}},
         {firmwareReply}},
        {"noise, then a frame in the same burst", {{Bytes{0xFF, 0x00, 0x17, 0x01} + readFirmware}}, {firmwareReply}},
        {"noise in its own burst is ignored",
         {{Bytes{0x55, 0xAA, 0x01, 0x03, 0x99}}, {readFirmware, 10ms}},
         {firmwareReply}},
        {"mode text KST, then a frame", {{text("KST")}, {readFirmware, 6ms}}, {"mode KST", firmwareReply}},
        {"KST written a character at a time",
         {{text("K")}, {text("S"), 5ms}, {text("T"), 5ms}, {readFirmware, 6ms}},
         {"mode KST", firmwareReply}},
        {"mode text OUT", {{text("OUT")}}, {"mode OUT"}},
        {"KST with a frame right behind it", {{text("KST") + readFirmware}}, {"mode KST", firmwareReply}},
        {"a lone K is noise, not a mode text", {{text("K")}, {readFirmware, 10ms}}, {firmwareReply}},
        {"KSX is noise", {{text("KSX")}}, {}},
        {"another slave's frame is not answered, ours still is",
         {{withCrc({0x02, 0x03, 0x00, 0x1B, 0x00, 0x02})}, {readFirmware, 10ms}},
         {firmwareReply}},
        {"broadcast write is carried out without a reply",
         {{withCrc({0x00, 0x06, 0x00, 0x7A, 0x00, 0x07})}, {withCrc({0x01, 0x03, 0x00, 0x7A, 0x00, 0x01}), 10ms}},
         {tx({0x01, 0x03, 0x02, 0x00, 0x07})}},
        {"a new modbus_address takes effect after the reply",
         {{withCrc({0x01, 0x06, 0x00, 0x86, 0x00, 0x02})},
          {readFirmware, 10ms},
          {withCrc({0x02, 0x03, 0x00, 0x1B, 0x00, 0x02}), 10ms}},
         {tx({0x01, 0x06, 0x00, 0x86, 0x00, 0x02}), tx({0x02, 0x03, 0x04, 0x02, 0xD0, 0x00, 0x00})}},
        {"unknown function: exception 1", {{withCrc({0x01, 0x2B, 0x0E, 0x01, 0x00})}}, {tx({0x01, 0xAB, 0x01})}},
        {"read past the live block: exception 2",
         {{withCrc({0x01, 0x03, 0x00, 0x4E, 0x00, 0x04})}},
         {tx({0x01, 0x83, 0x02})}},
        {"read past the last setting: exception 2",
         {{withCrc({0x01, 0x03, 0x00, 0xEC, 0x00, 0x02})}},
         {tx({0x01, 0x83, 0x02})}},
        {"write to a reference not held: exception 2",
         {{withCrc({0x01, 0x06, 0x00, 0x63, 0x00, 0x01})}},
         {tx({0x01, 0x86, 0x02})}},
        {"write multiple into the gap: exception 2",
         {{withCrc({0x01, 0x10, 0x00, 0x50, 0x00, 0x01, 0x02, 0x00, 0x01})}},
         {tx({0x01, 0x90, 0x02})}},
        {"read of 0 registers: exception 3",
         {{withCrc({0x01, 0x03, 0x00, 0x64, 0x00, 0x00})}},
         {tx({0x01, 0x83, 0x03})}},
        {"read of 126 registers: exception 3",
         {{withCrc({0x01, 0x03, 0x00, 0x64, 0x00, 0x7E})}},
         {tx({0x01, 0x83, 0x03})}},
        {"write multiple whose byte count disagrees: exception 3",
         {{withCrc({0x01, 0x10, 0x00, 0x7A, 0x00, 0x02, 0x02, 0x00, 0x01})}},
         {tx({0x01, 0x90, 0x03})}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineTranscript(c.chunks), c.expected);
    }
}

// 124 registers need 248 data bytes, one register more than Modbus allows in a write multiple
// (123), so the request is refused with exception 3 although its byte count agrees.
TEST(SimLine, WriteOf124RegistersIsRefused)
{
    Bytes request = {0x01, 0x10, 0x00, 0x64, 0x00, 124, 248};
    request.resize(request.size() + 248, 0x00);
    EXPECT_EQ(lineTranscript({{withCrc(request)}}), std::vector<std::string>{tx({0x01, 0x90, 0x03})});
}

TEST(SimLine, LongestReadIsAnswered)
{
    // 101..225: 125 registers, the longest reply a master can ask for (255 bytes).
    const auto transcript = lineTranscript({{withCrc({0x01, 0x03, 0x00, 0x64, 0x00, 0x7D})}});
    ASSERT_EQ(transcript.size(), 1u);
    // 125 registers are 250 data bytes, plus address, function, byte count and two CRC bytes: 255.
    // As text each byte takes three characters, less the space that the first byte lacks.
    EXPECT_EQ(transcript[0].size(), std::string("tx ").size() + 255 * 3 - 1);
}

TEST(SimLine, KnownLengthFrameIsDeliveredWithoutWaitingForThePause)
{
    // The master's round trip must not include the inter-frame gap.
    SlaveLink link;
    // The read's function fixes its length, so the whole 8-byte frame becomes a request as soon as
    // it arrives, and no idle deadline is left waiting.
    link.receive(readFirmware, SimTime{});
    const auto events = link.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, LinkEventKind::request);
    EXPECT_FALSE(link.idleDeadline().has_value());
}

TEST(SimLine, EndlessNoiseStaysBounded)
{
    SlaveLink link;
    // 4096 bytes of 0x55 hold no frame. After an idle second every byte must be reported exactly
    // once as garbage, none kept back or counted twice, and no deadline may stay pending.
    const Bytes noise(4096, 0x55);
    link.receive(noise, SimTime{});
    link.lineIdle(SimTime{} + 1s);
    std::size_t garbage = 0;
    for (const LinkEvent& event : link.takeEvents()) {
        EXPECT_EQ(event.kind, LinkEventKind::garbage);
        garbage += event.bytes.size();
    }
    EXPECT_EQ(garbage, noise.size());
    EXPECT_FALSE(link.idleDeadline().has_value());
}

TEST(SimLine, ForcedExceptionOnlyWhereAsked)
{
    // The numbers are the forced exception code and the first and last reference it covers: 4 on
    // 101..237 leaves the read of 28..29 alone but refuses 113..114.
    const Bytes readSettings = withCrc({0x01, 0x03, 0x00, 0x70, 0x00, 0x02}); // 113..114
    const ForcedException settingsOnly{4, 101, 237};
    EXPECT_EQ(lineTranscript({{readFirmware}}, settingsOnly), std::vector<std::string>{firmwareReply});
    EXPECT_EQ(lineTranscript({{readSettings}}, settingsOnly), std::vector<std::string>{tx({0x01, 0x83, 0x04})});

    // Covering 101 alone, the read of 113..114 lies outside and is answered normally, with 0 and
    // 10000.
    const ForcedException firstSetting{6, 101, 101};
    EXPECT_EQ(lineTranscript({{readSettings}}, firstSetting),
              std::vector<std::string>{tx({0x01, 0x03, 0x04, 0x00, 0x00, 0x27, 0x10})});
    // 100..101 only overlaps the range at its end.
    EXPECT_EQ(lineTranscript({{withCrc({0x01, 0x03, 0x00, 0x63, 0x00, 0x02})}}, firstSetting),
              std::vector<std::string>{tx({0x01, 0x83, 0x06})});
}

TEST(SimLine, ReplyFaults)
{
    const Bytes reply = withCrc({0x01, 0x03, 0x02, 0x00, 0x07});
    // Each call builds a new injector, so its reply count starts from zero; the note written by
    // each shaping is not checked.
    auto shaped = [&](ReplyFaults faults, int replies) {
        FaultInjector injector(faults);
        std::vector<Bytes> out;
        for (int i = 0; i < replies; ++i) {
            std::string note;
            out.push_back(injector.shapeReply(reply, note));
        }
        return out;
    };

    // wrongAddress rewrites the address byte to 2 and recomputes the CRC, so the master sees a
    // valid frame from another slave.
    const auto wrong = shaped({.wrongAddress = true}, 1);
    EXPECT_EQ(wrong[0], withCrc({0x02, 0x03, 0x02, 0x00, 0x07})); // from slave 2, CRC good

    // With badCrcEvery 2 the second and fourth replies differ from the original only in their last
    // two bytes, the CRC, and the first and third pass unchanged.
    const auto damaged = shaped({.badCrcEvery = 2}, 4);
    EXPECT_EQ(damaged[0], reply);
    EXPECT_NE(damaged[1], reply);
    EXPECT_EQ(Bytes(damaged[1].begin(), damaged[1].end() - 2), Bytes(reply.begin(), reply.end() - 2));
    EXPECT_EQ(damaged[2], reply);
    EXPECT_NE(damaged[3], reply);

    // truncate cuts the last three bytes, so the 7-byte reply arrives as 4.
    const auto shortened = shaped({.truncate = true}, 1);
    EXPECT_EQ(shortened[0], Bytes(reply.begin(), reply.end() - 3));

    // dropsRequest counts the requests and answers true on every third, here the third and the
    // sixth.
    FaultInjector dropping({.dropEvery = 3});
    std::vector<bool> dropped;
    for (int i = 0; i < 6; ++i)
        dropped.push_back(dropping.dropsRequest());
    EXPECT_EQ(dropped, (std::vector<bool>{false, false, true, false, false, true}));
}

} // namespace

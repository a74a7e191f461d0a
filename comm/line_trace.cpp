/*
 * Turns Modbus exchanges into text lines, a "TX" line of request bytes and an "RX" line of reply
 * bytes, each in hex with a reading of their meaning drawn from the frames and the register
 * catalogue. LineTrace stamps every line in seconds since the first one it was given, keeps the
 * newest keptLines in memory and, after writeTo, also appends each to a file or stderr. record
 * feeds the counters by result kind before adding the lines, and pollCompleted keeps completion
 * times for pollRate over a ten-second window.
 */
#include "comm/line_trace.h"

#include "comm/modbus_crc.h"
#include "comm/register_catalogue.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int readHolding = 3;
constexpr int writeSingle = 6;
constexpr int writeMultiple = 16;
// A reply whose function byte has this bit set is an exception reply, with its code in the third
// byte.
constexpr int exceptionBit = 0x80;
constexpr std::int64_t pollRateWindowMs = 10000;

std::string hexBytes(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Big-endian, as on the wire: bytes 0x01 0x2C give 300.
int word(const std::vector<std::uint8_t>& frame, std::size_t at) { return (frame[at] << 8) | frame[at + 1]; }

// A register as the catalogue names it, by its reference where it has no name.
std::string registerText(int reference)
{
    const RegisterEntry* known = findRegister(reference);
    return known == nullptr ? std::to_string(reference) : std::string(known->name);
}

std::string valuesText(int first, const std::vector<std::uint8_t>& frame, std::size_t at, int count)
{
    std::string text;
    // Stops where the frame runs out: with 9 bytes and at 7, only the value at bytes 7..8 fits.
    for (int i = 0; i < count && at + 2 * static_cast<std::size_t>(i) + 1 < frame.size(); ++i) {
        text += i == 0 ? "" : " ";
        text += registerText(first + i) + "=" +
                std::to_string(static_cast<std::int16_t>(word(frame, at + 2 * static_cast<std::size_t>(i))));
    }
    return text;
}

std::string rangeText(int first, int count)
{
    // A range of three from 100 reads "100..102".
    return count == 1 ? std::to_string(first) : std::to_string(first) + ".." + std::to_string(first + count - 1);
}

bool crcHolds(const std::vector<std::uint8_t>& frame)
{
    if (frame.size() < 4)
        return false;
    const std::uint16_t crc = modbusCrc16(frame.data(), frame.size() - 2);
    // The CRC is sent low byte first.
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

// What the request asks, from its own bytes (a request Corvane built is always whole).
std::string requestMeaning(const std::vector<std::uint8_t>& request)
{
    if (request.size() < 4)
        return "too short to be a request";
    const std::string slave = request[0] == 0 ? "broadcast" : "slave " + std::to_string(request[0]);
    const int function = request[1];
    if ((function == readHolding || function == writeSingle) && request.size() >= 8) {
        // Adds one to the address on the wire, so address 0 shows as register 1.
        const int first = word(request, 2) + 1;
        if (function == readHolding)
            return slave + " read " + rangeText(first, word(request, 4));
        return slave + " write " + registerText(first) + "=" + std::to_string(static_cast<std::int16_t>(word(request, 4)));
    }
    if (function == writeMultiple && request.size() >= 9) {
        const int first = word(request, 2) + 1;
        const int count = word(request, 4);
        // Values start at byte 7, after slave, function, address, count and the byte count.
        return slave + " write " + rangeText(first, count) + ": " + valuesText(first, request, 7, count);
    }
    return slave + " function " + std::to_string(function);
}

std::string replyMeaning(const LineExchange& exchange)
{
    std::string took = " ";
    took += std::to_string(exchange.roundTripMs);
    took += " ms";
    const std::vector<std::uint8_t>& reply = exchange.reply;
    // A time-out is named before anything else, whatever bytes came.
    if (exchange.result == MB_REPLY_TIMEOUT)
        return "time-out after" + took;
    // Without a reply there is no time to show, only the result's name.
    if (reply.empty())
        return modbusResultName(exchange.result);
    if (!crcHolds(reply))
        return "CRC error";
    if (!exchange.request.empty() && reply[0] != exchange.request[0])
        return "wrong slave (" + std::to_string(reply[0]) + ")";
    if ((reply[1] & exceptionBit) != 0 && reply.size() >= 5)
        return "exception " + std::to_string(reply[2]) + " (" +
               modbusResultName(MB_EXCEPTION_BASE | reply[2]).substr(std::strlen("exception: ")) + ")" + took;
    if (exchange.result != MB_SUCCESS)
        return modbusResultName(exchange.result) + took;
    if (reply[1] == readHolding && exchange.request.size() >= 6 && reply.size() >= 5)
        return "OK" + took + ": " + valuesText(word(exchange.request, 2) + 1, reply, 3, reply[2] / 2);
    return "OK" + took;
}

} // namespace

std::int64_t lineClockMs()
{
    // The same steady clock the stamps of add and the poll times are taken on.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> describeExchange(const LineExchange& exchange)
{
    std::vector<std::string> lines;
    lines.push_back("TX " + hexBytes(exchange.request) + " | " + requestMeaning(exchange.request));
    // A broadcast is not answered.
    if (!exchange.request.empty() && exchange.request[0] == 0 && exchange.reply.empty())
        return lines;
    lines.push_back("RX " + (exchange.reply.empty() ? std::string("-") : hexBytes(exchange.reply)) + " | " +
                    replyMeaning(exchange));
    return lines;
}

std::string describeModeText(const std::string& text)
{
    return "TX " + hexBytes(std::vector<std::uint8_t>(text.begin(), text.end())) + " | mode text " + text;
}

LineTrace::LineTrace(std::size_t keptLines) : keptLines_(keptLines) {}

LineTrace::~LineTrace()
{
    if (ownsFile_ && file_ != nullptr)
        std::fclose(file_);
}

std::string LineTrace::writeTo(const std::string& path)
{
    // "-" shares stderr, which the destructor then leaves open; an empty string means success,
    // otherwise the error text.
    if (path == "-") {
        file_ = stderr;
        ownsFile_ = false;
        return {};
    }
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr)
        return std::strerror(errno);
    // Each line reaches the file as it is made: a trace is read when something went wrong.
    std::setvbuf(file, nullptr, _IOLBF, 0);
    file_ = file;
    ownsFile_ = true;
    return {};
}

void LineTrace::add(std::int64_t atMs, const std::string& line)
{
    // The first line sets time zero; 12345 ms later a line is stamped "      12.345 ".
    if (startMs_ < 0)
        startMs_ = atMs;
    const std::int64_t sinceStart = atMs - startMs_;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%8lld.%03lld ", static_cast<long long>(sinceStart / 1000),
                  static_cast<long long>(sinceStart % 1000));
    std::string stamped = stamp + line;
    if (file_ != nullptr)
        std::fprintf(file_, "%s\n", stamped.c_str());
    lines_.push_back(std::move(stamped));
    ++linesAdded_;
    // Only the newest keptLines stay in memory; linesAdded_ still counts every one.
    while (lines_.size() > keptLines_)
        lines_.pop_front();
}

void LineTrace::record(const LineExchange& exchange)
{
    ++counters_.requests;
    const ModbusResult result = exchange.result;
    // A slave that answered with an exception did answer, so it counts here as well as under
    // exceptions.
    if (result == MB_SUCCESS || (result & MB_EXCEPTION_BASE) == MB_EXCEPTION_BASE)
        ++counters_.answered;
    if (result == MB_REPLY_TIMEOUT)
        ++counters_.timeouts;
    else if (result == MB_CHECKSUM_ERROR)
        ++counters_.crcErrors;
    else if ((result & MB_EXCEPTION_BASE) == MB_EXCEPTION_BASE)
        ++counters_.exceptions;
    else if (result != MB_SUCCESS)
        ++counters_.otherFailures;
    const std::vector<std::string> described = describeExchange(exchange);
    add(exchange.sentAtMs, described[0]);
    // The reply line is stamped at send time plus the round trip.
    if (described.size() > 1)
        add(exchange.sentAtMs + exchange.roundTripMs, described[1]);
}

void LineTrace::recordModeText(const std::string& text, std::int64_t atMs) { add(atMs, describeModeText(text)); }

void LineTrace::pollCompleted(std::int64_t atMs)
{
    polls_.push_back(atMs);
    // With a poll at 20000 ms, every one at 10000 or before leaves the window.
    while (!polls_.empty() && polls_.front() <= atMs - pollRateWindowMs)
        polls_.pop_front();
}

double LineTrace::pollRate(std::int64_t nowMs) const
{
    std::size_t recent = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    for (const std::int64_t at : polls_) {
        // Counts only polls in the window ending at nowMs, later ones excluded.
        if (at <= nowMs - pollRateWindowMs || at > nowMs)
            continue;
        first = recent == 0 ? at : first;
        last = at;
        ++recent;
    }
    // Intervals over the time they span, so that a monitor opened 3 s ago is not a third.
    return recent < 2 || last == first ? 0.0
                                       : static_cast<double>(recent - 1) * 1000.0 / static_cast<double>(last - first);
}

std::string LineTrace::countersText(std::int64_t nowMs) const
{
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", pollRate(nowMs));
    return "Requests " + std::to_string(counters_.requests) + "  answered " + std::to_string(counters_.answered) +
           "  time-outs " + std::to_string(counters_.timeouts) + "  CRC errors " +
           std::to_string(counters_.crcErrors) + "  exceptions " + std::to_string(counters_.exceptions) +
           "  polls " + rate + "/s";
}

// The start time, linesAdded_ and the file stay as they were.
void LineTrace::clear()
{
    lines_.clear();
    counters_ = {};
    polls_.clear();
}

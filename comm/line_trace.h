#pragma once

#include "comm/modbus_result.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

// What went over the line, decoded for a person: the line monitor's rows and the trace file
// (corvane --trace, kst2ctl --trace) are the same lines. Decoding is pure; LineTrace keeps the
// newest lines and the counters. Nothing here touches the line.

// One request and what came back, as the master saw them.
struct LineExchange {
    std::vector<std::uint8_t> request; // the whole frame sent, CRC included
    std::vector<std::uint8_t> reply;   // the whole frame received; empty when none came whole
    ModbusResult result = MB_SUCCESS;  // of this attempt
    std::int64_t sentAtMs = 0;         // steady clock
    int roundTripMs = 0;
};

// The request's line and the reply's line (or why there is none), without the time stamp:
// "TX 01 03 00 6F 00 14 75 D8 | slave 1 read 112..131", then
// "RX 01 03 28 ... | OK 45 ms: stroke_gain=1000 stroke_offset=0 ...". Registers go by their
// catalogue names (the live ones by ours), by reference where they have none.
[[nodiscard]] std::vector<std::string> describeExchange(const LineExchange& exchange);

// "TX 4B 53 54 | mode text KST": a text sent outside any Modbus exchange.
[[nodiscard]] std::string describeModeText(const std::string& text);

// The counters a monitor shows beside the frames.
struct LineCounters {
    long requests = 0;
    long answered = 0; // a reply came whole and checked, an exception reply too
    long timeouts = 0;
    long crcErrors = 0;
    long exceptions = 0;
    long otherFailures = 0; // wrong slave, a frame that does not fit, an I/O failure
};

class LineTrace {
public:
    // Keeps the newest `keptLines` lines in memory.
    explicit LineTrace(std::size_t keptLines = 20000);
    ~LineTrace();
    LineTrace(const LineTrace&) = delete;
    LineTrace& operator=(const LineTrace&) = delete;

    // Every line also goes to this file as it is made ("-": standard error). Empty when it
    // could be opened, else why not.
    [[nodiscard]] std::string writeTo(const std::string& path);

    void record(const LineExchange& exchange);
    void recordModeText(const std::string& text, std::int64_t atMs);
    // The shell's poll cycle ended at this time: the real poll rate is counted from these.
    void pollCompleted(std::int64_t atMs);

    [[nodiscard]] const std::deque<std::string>& lines() const { return lines_; }
    // Lines added since the start: a viewer shows those it has not shown yet.
    [[nodiscard]] std::uint64_t linesAdded() const { return linesAdded_; }
    [[nodiscard]] const LineCounters& counters() const { return counters_; }
    // Polls a second over the last 10 s before nowMs (less while fewer seconds are known).
    [[nodiscard]] double pollRate(std::int64_t nowMs) const;
    // "Requests 120  answered 118  time-outs 2  CRC errors 0  exceptions 0  polls 3.2/s"
    [[nodiscard]] std::string countersText(std::int64_t nowMs) const;
    void clear();

private:
    void add(std::int64_t atMs, const std::string& line);

    std::size_t keptLines_;
    std::deque<std::string> lines_;
    std::uint64_t linesAdded_ = 0;
    LineCounters counters_;
    std::deque<std::int64_t> polls_;
    std::int64_t startMs_ = -1;
    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
};

// Milliseconds on the steady clock, as LineExchange::sentAtMs counts them.
[[nodiscard]] std::int64_t lineClockMs();

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Marks: moments a technician marks while logging live, kept in a sidecar beside the hour's log,
// with the log's name and `.marks` in place of `.log` (log_2024_3_7_9.marks). The sidecar is
// text, one mark a line:
//
//   hh:mm:ss.mmm<one space><the text as typed>
//
// The time is local, as the log's name is; a reader dates each mark by its log's hour, on the
// nearest day, so a mark that lands in the old hour's sidecar as the hour turns stays by it.
// The text is UTF-8 and stays one line, whatever was typed, by escaping: a backslash as \\, a
// line feed as \n, a carriage return as \r, a tab as \t, and every other control character (C0,
// DEL, C1) and every byte that is not part of well-formed UTF-8 as \xHH, byte by byte. Nothing
// typed is refused or lost, the sidecar is valid UTF-8 and shows no control character to an
// editor or a terminal. All other characters are kept as typed, leading and trailing spaces too:
// the time has a fixed width, so the text starts after it.
//
// Lines are appended one whole line a write (appendLineToFile in files/atomic_file.h takes the
// line formatMarkLine makes), so a reader takes each line on its own: a line it cannot read is
// skipped and named, the others are still read.

inline constexpr std::int32_t millisecondsPerDay = 24 * 60 * 60 * 1000;

struct LogMark {
    std::int32_t timeOfDayMs = 0; // local time, milliseconds since midnight
    std::string text;             // as typed
    friend bool operator==(const LogMark&, const LogMark&) = default;
};

// A mark placed on a log's day: local milliseconds on one scale for every day (see log_names.h).
struct DatedMark {
    std::int64_t localMs = 0;
    std::string text; // as typed
    friend bool operator==(const DatedMark&, const DatedMark&) = default;
};

struct SkippedMarkLine {
    int line = 0;       // 1-based
    std::string reason; // a phrase: "the time is not hh:mm:ss.mmm"
    friend bool operator==(const SkippedMarkLine&, const SkippedMarkLine&) = default;
};

struct MarksText {
    std::vector<LogMark> marks; // in the sidecar's order
    std::vector<SkippedMarkLine> skipped;
};

// The text as the sidecar keeps it (see above); also the safe form for a terminal.
[[nodiscard]] std::string escapeMarkText(std::string_view text);

// One sidecar line, without its line end: "09:41:07.250 valve opened". Empty, nothing to append,
// when the time is not within a day.
[[nodiscard]] std::string formatMarkLine(const LogMark& mark);

// The marks of a sidecar's text. A blank line is no mark and no fault; a line ending in a
// carriage return (an editor's CR LF) is read without it. A time alone is a mark without text.
[[nodiscard]] MarksText parseMarks(std::string_view text);

// "hh:mm:ss.mmm" of a time of day (empty when it is not within a day), for messages.
[[nodiscard]] std::string markTimeText(std::int32_t timeOfDayMs);

// The sidecar of a log: `.log` at the end becomes `.marks`; any other name gets `.marks` added.
[[nodiscard]] std::string logMarksPath(std::string_view logPath);

// A sidecar's text as read: none when there is no sidecar; when one is there but cannot be read
// (not a regular file, far too long for one, a read error), no text and why.
struct SidecarText {
    std::optional<std::string> text;
    std::string refusal; // "not a regular file", "far too long for a marks file", the system's reason
};
// Reads a sidecar without waiting: a pipe in its place is refused, not waited on.
[[nodiscard]] SidecarText readMarksFile(const std::string& path);

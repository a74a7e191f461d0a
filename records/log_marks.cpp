/*
 * Writes and reads the lines of a marks sidecar. formatMarkLine joins markTimeText's fixed-width
 * time to escapeMarkText's one-line, valid UTF-8 form of the typed text. parseMarks undoes both,
 * line by line, with parseTimeOfDay and unescape, and keeps a numbered reason for each line it
 * cannot read. logMarksPath derives a log's sidecar name, and readMarksFile reads that file
 * without blocking, with a limit on its size.
 */
#include "records/log_marks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view logExtension = ".log";
constexpr std::string_view marksExtension = ".marks";
constexpr std::string_view timeShape = "hh:mm:ss.mmm";

// The length of the well-formed UTF-8 sequence at the start of text, or 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8SequenceLength(std::string_view text)
{
    // Expects non-empty text, since byte(0) is read before any size check; escapeMarkText calls it
    // only inside its non-empty loop.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char lowest = 0x80; // the range of the second byte, narrowed where the lead needs it
    unsigned char highest = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte must be A0..BF, which rules out overlong three-byte forms;
        // after ED it may be at most 9F, which rules out the surrogates U+D800..U+DFFF.
        lowest = lead == 0xE0 ? 0xA0 : 0x80;
        highest = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 a second byte of at least 90 rules out overlong four-byte forms; after F4 a
        // second byte of at most 8F keeps the code point at or below U+10FFFF.
        lowest = lead == 0xF0 ? 0x90 : 0x80;
        highest = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // C0 and C1 (which could only start overlong forms), F5 and above, and a continuation byte
        // 80..BF used as a lead all end here.
        return 0;
    }
    // Only the second byte has the narrowed range; later bytes need only be continuation bytes.
    // Example: C3 A9 passes with length 2, while C3 41 gives 0.
    if (text.size() < length || byte(1) < lowest || byte(1) > highest)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

void appendHexEscape(std::string& out, unsigned char byte)
{
    constexpr const char* hexDigits = "0123456789ABCDEF";
    out += "\\x";
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0x0F];
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 folds A..F onto a..f, so lowercase hex digits are read too, although
    // appendHexEscape writes uppercase.
    const char lower = static_cast<char>(c | 0x20);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The text of an escaped line, or nothing when a backslash starts no escape of ours.
std::optional<std::string> unescape(std::string_view stored)
{
    std::string text;
    text.reserve(stored.size());
    for (std::size_t at = 0; at < stored.size(); ++at) {
        if (stored[at] != '\\') {
            text += stored[at];
            continue;
        }
        // A backslash as the last character escapes nothing.
        if (++at == stored.size())
            return std::nullopt;
        switch (stored[at]) {
        case '\\':
            text += '\\';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        case 't':
            text += '\t';
            break;
        case 'x': {
            // at is on the x, and two more characters must follow it for the hex digits.
            if (stored.size() - at < 3)
                return std::nullopt;
            const int high = hexValue(stored[at + 1]);
            const int low = hexValue(stored[at + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            text += static_cast<char>(high * 16 + low);
            // Skips the first digit; the loop's increment then steps past the second.
            at += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return text;
}

// The count decimal digits at text[at] as a number, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        // There is no bounds check, so the caller must keep at + count within text; parseTimeOfDay
        // checks the length first.
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// hh:mm:ss.mmm at the start of line, within a day; or nothing.
std::optional<std::int32_t> parseTimeOfDay(std::string_view line)
{
    // The length check comes first so that digits never reads past the end; the separators sit at
    // fixed places.
    if (line.size() < timeShape.size() || line[2] != ':' || line[5] != ':' || line[8] != '.')
        return std::nullopt;
    const int hours = digits(line, 0, 2);
    const int minutes = digits(line, 3, 2);
    const int seconds = digits(line, 6, 2);
    // Three digits are always 000..999, so only a non-digit (-1) fails here.
    const int milliseconds = digits(line, 9, 3);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || milliseconds < 0)
        return std::nullopt;
    // Example: 09:41:07.250 gives ((9*60+41)*60+7)*1000+250 = 34867250.
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
}

} // namespace

std::string escapeMarkText(std::string_view text)
{
    std::string stored;
    stored.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        const std::size_t length = utf8SequenceLength(text);
        // U+0080..U+009F, the C1 controls, are the two-byte sequences led by C2 up to 9F.
        const bool c1Control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
        if (byte == '\\') {
            stored += "\\\\";
        } else if (byte == '\n') {
            stored += "\\n";
        } else if (byte == '\r') {
            stored += "\\r";
        } else if (byte == '\t') {
            stored += "\\t";
        } else if (byte < 0x20 || byte == 0x7F || length == 0) {
            appendHexEscape(stored, byte);
        } else if (c1Control) {
            appendHexEscape(stored, byte);
            appendHexEscape(stored, static_cast<unsigned char>(text[1]));
        } else {
            stored.append(text.substr(0, length));
        }
        // An invalid byte (length 0) or an ASCII byte advances by one, so the byte after a broken
        // sequence is looked at afresh.
        text.remove_prefix(length > 1 ? length : 1);
    }
    return stored;
}

std::string markTimeText(std::int32_t timeOfDayMs)
{
    // A time outside the day gives an empty string, which formatMarkLine passes on as nothing to
    // append.
    if (timeOfDayMs < 0 || timeOfDayMs >= millisecondsPerDay)
        return {};
    const int seconds = timeOfDayMs / 1000;
    char text[16];
    // Example: 34867250 ms is 34867 s, which gives 09:41:07.250.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", seconds / 3600, seconds / 60 % 60, seconds % 60,
                  timeOfDayMs % 1000);
    return text;
}

std::string formatMarkLine(const LogMark& mark)
{
    std::string line = markTimeText(mark.timeOfDayMs);
    if (line.empty())
        return line;
    line += ' ';
    line += escapeMarkText(mark.text);
    return line;
}

MarksText parseMarks(std::string_view text)
{
    MarksText read;
    int number = 0;
    while (!text.empty()) {
        // A last line without a line end is taken whole, because end is npos.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank lines are counted too, so each skipped line's number is the line an editor shows.
        ++number;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        const std::optional<std::int32_t> time = parseTimeOfDay(line);
        if (!time) {
            read.skipped.push_back({number, "the time is not " + std::string(timeShape)});
            continue;
        }
        line.remove_prefix(timeShape.size());
        if (!line.empty() && line.front() != ' ') {
            read.skipped.push_back({number, "no space after the time"});
            continue;
        }
        // Only the one space after the time is dropped, and any further spaces belong to the text.
        // A time alone gives an empty text.
        std::optional<std::string> markText = unescape(line.empty() ? line : line.substr(1));
        if (!markText) {
            read.skipped.push_back({number, "a backslash that starts no escape"});
            continue;
        }
        read.marks.push_back({*time, std::move(*markText)});
    }
    return read;
}

std::string logMarksPath(std::string_view logPath)
{
    std::string path(logPath);
    // A path ending in a folder separator names no log; ".log" alone is a hidden file's name.
    const std::size_t nameStart = path.rfind('/') + 1;
    if (path.ends_with(logExtension) && path.size() - nameStart > logExtension.size())
        path.resize(path.size() - logExtension.size());
    path += marksExtension;
    return path;
}

SidecarText readMarksFile(const std::string& path)
{
    // A sidecar holds lines typed by hand; far more than that is no sidecar, and is not read whole.
    constexpr off_t largestSidecar = off_t{64} << 20;
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; fstat below then refuses it
    // as not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {std::nullopt, errno == ENOENT ? std::string() : std::string(std::strerror(errno))};
    struct stat info {};
    const char* refusal = nullptr;
    if (::fstat(fd, &info) != 0)
        refusal = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        refusal = "not a regular file";
    else if (info.st_size > largestSidecar)
        refusal = "far too long for a marks file";
    std::string text;
    while (refusal == nullptr) {
        char part[8192];
        const ssize_t got = ::read(fd, part, sizeof part);
        // The size is checked again while reading, because the file can grow after fstat; the
        // limit is 64 MiB.
        if (got > 0 && text.size() + static_cast<std::size_t>(got) > static_cast<std::size_t>(largestSidecar))
            refusal = "far too long for a marks file";
        else if (got > 0)
            text.append(part, static_cast<std::size_t>(got));
        else if (got == 0)
            break;
        else if (errno != EINTR)
            refusal = std::strerror(errno);
    }
    ::close(fd);
    if (refusal != nullptr)
        return {std::nullopt, refusal};
    return {std::move(text), {}};
}

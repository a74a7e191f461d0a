// The marks sidecar: whatever a technician types comes back as typed and stays one line of the
// file; a line that cannot be read costs only itself; the sidecar's name; and lines appended as
// the logger will append them.

#include "files/atomic_file.h"
#include "records/log_marks.h"

#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Milliseconds since midnight: ((9 × 60 + 41) × 60 + 7) × 1000 + 250 = 34 867 250, which
// formatMarkLine stores as "09:41:07.250".
constexpr std::int32_t at9h41m07s250 = ((9 * 60 + 41) * 60 + 7) * 1000 + 250;

std::string contents(const fs::path& path)
{
    // Binary mode, so a CR or any other byte in the sidecar reaches the comparison as it was
    // written.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether a stored line could upset a reader line by line, an editor or a terminal: a control
// byte (C0, DEL, or C1 as UTF-8) or a byte outside well-formed UTF-8. A small decoder of its own,
// so that it does not share a fault with the code under test.
std::string unsafeByteIn(const std::string& line)
{
    std::size_t at = 0;
    while (at < line.size()) {
        const auto lead = static_cast<unsigned char>(line[at]);
        // Tab, CR and LF are below 0x20, so this fails any stored line that holds them raw rather
        // than escaped.
        if (lead < 0x20 || lead == 0x7F)
            return "control byte at " + std::to_string(at);
        // The lead byte gives the sequence length; a continuation byte (0x80–0xBF) in lead
        // position gets 0 and is reported as stray.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || at + length > line.size())
            return "stray byte at " + std::to_string(at);
        // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        // For example, "ü" (C3 BC) gives 0x03, then 0x03 << 6 | 0x3C = 0xFC.
        std::uint32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(line[at + i]);
            if ((next & 0xC0) != 0x80)
                return "broken sequence at " + std::to_string(at);
            point = point << 6 | (next & 0x3F);
        }
        // Rejects overlong forms, code points past U+10FFFF, and surrogates. For example, C0 AF
        // decodes to 0x2F, below the two-byte minimum of 0x80, and ED A0 80 decodes to 0xD800.
        const std::uint32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
        if (point < shortest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return "ill-formed sequence at " + std::to_string(at);
        // U+0080–U+009F are C1 controls even though they are well-formed, as C2 85 is.
        if (point >= 0x80 && point <= 0x9F)
            return "C1 control at " + std::to_string(at);
        at += length;
    }
    // An empty result means nothing unsafe was found, which is why callers compare with "".
    return {};
}

// ---------------------------------------------------------------------------------------------
// Format and parse

struct TypedText {
    const char* name;
    std::string text;
};

// Each entry is a text a technician could type that is hard to store on one line. Both the format
// round trip and the append test use the whole list.
const std::vector<TypedText> typedTexts = {
    {"plain", "valve opened"},
    {"nothing typed", ""},
    {"commas and quotes", "set 4,5 \"in. W.C.\", then 5,0"},
    {"a tab", "before\tafter"},
    {"a newline", "first line\nsecond line"},
    {"CR LF and a lone CR", "one\r\ntwo\rthree"},
    {"newline at both ends", "\nmiddle\n"},
    {"backslashes, also before n and x", "C:\\new\\x41 \\\\ \\"},
    {"what looks like an escape", "\\n is not a newline, \\x0A neither"},
    {"spaces kept at both ends", "  indented   "},
    {"non-ASCII", "Zündung über 1000 °C, 圧力 ≤ 24 — ok 🔥"},
    {"a terminal's escape sequence", "\x1B[31mred\x1B[0m\a"},
    {"NUL and DEL", std::string("a\0b\x7F", 4)},
    {"C1 controls", "next line\xC2\x85 csi\xC2\x9B end\xC2\xA0nbsp"},
    {"bytes outside UTF-8", "\xFF lone\x80 overlong\xC0\xAF surrogate\xED\xA0\x80 cut\xE2\x82"},
    {"another mark's line inside", "12:00:00.000 not a second mark"},
};

TEST(LogMarksFormat, EveryTypedTextComesBackAsTypedFromOneSafeLine)
{
    std::string file;
    std::vector<LogMark> written;
    std::int32_t time = 0;
    for (const TypedText& typed : typedTexts) {
        const LogMark mark{time, typed.text};
        const std::string line = formatMarkLine(mark);
        // The first 13 bytes are the 12-character "hh:mm:ss.mmm" time and the separating space.
        EXPECT_EQ(line.substr(0, 13), markTimeText(time) + " ") << typed.name;
        // The escaped form must hold no control byte and only well-formed UTF-8, whatever was
        // typed.
        EXPECT_EQ(unsafeByteIn(line), "") << typed.name << ": " << line;
        const MarksText read = parseMarks(line);
        EXPECT_TRUE(read.skipped.empty()) << typed.name;
        ASSERT_EQ(read.marks.size(), 1U) << typed.name << ": " << line;
        EXPECT_EQ(read.marks[0], mark) << typed.name << ": " << line;
        file += line;
        file += '\n';
        written.push_back(mark);
        // 3 599 999 ms is 00:59:59.999, so each step changes the hour, minute, second and
        // millisecond. The times go 00:59:59.999, then 01:59:59.998, and so on. All 16 times (the
        // last is 15 × 3 599 999 = 53 999 985 ms) stay below a day.
        time += 3'599'999; // a new time for each, every field of it moving
    }
    // One file of them all reads back whole, in order.
    const MarksText read = parseMarks(file);
    // Concatenated lines must not run into one another: the marks come back with nothing skipped.
    EXPECT_TRUE(read.skipped.empty());
    EXPECT_EQ(read.marks, written);
}

TEST(LogMarksFormat, StoredFormIsTheTimeASpaceAndTheEscapedText)
{
    // Other readers (a spreadsheet, a person with an editor) see these bytes.
    const std::pair<LogMark, std::string> lines[] = {
        {{at9h41m07s250, "valve opened"}, "09:41:07.250 valve opened"},
        {{0, ""}, "00:00:00.000 "},
        {{millisecondsPerDay - 1, "last"}, "23:59:59.999 last"},
        {{1, "tab\there"}, "00:00:00.001 tab\\there"},
        {{2, "a\nb\rc\\d"}, "00:00:00.002 a\\nb\\rc\\\\d"},
        {{3, "\x1B[0m\x7F"}, "00:00:00.003 \\x1B[0m\\x7F"},
        {{4, "ü \xC2\x85 \xFF"}, "00:00:00.004 ü \\xC2\\x85 \\xFF"},
    };
    // Plain text and non-ASCII UTF-8 are stored as typed. Tab, CR, LF and backslash become
    // two-character escapes. Other control bytes, C1 sequences and bytes outside UTF-8 become
    // \xHH, one escape per byte.
    for (const auto& [mark, stored] : lines)
        EXPECT_EQ(formatMarkLine(mark), stored);
}

TEST(LogMarksFormat, TimeOutsideTheDayGivesNoLine)
{
    // Only times in [0, millisecondsPerDay) format; an empty string is how both functions refuse
    // any other time.
    for (const std::int32_t time : {-1, millisecondsPerDay, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(formatMarkLine({time, "text"}), "") << time;
        EXPECT_EQ(markTimeText(time), "") << time;
    }
}

TEST(LogMarksParse, BrokenLinesAreSkippedByNumberAndTheOthersRead)
{
    const std::string file = "08:00:00.000 first\n"
                             "broken\n"
                             "24:00:00.000 no such hour\n"
                             "08:60:00.000 no such minute\n"
                             "08:00:60.000 no leap second\n"
                             "08:00:01.00 two digits of milliseconds\n"
                             "8:00:01.000 one digit of hour\n"
                             "08:00:01.000\ttab for the space\n"
                             "\n"
                             "08:00:02.000 unknown \\q escape\n"
                             "08:00:03.000 short \\x4\n"
                             "08:00:04.000 not hex \\xG0\n"
                             "08:00:05.000 ends in a backslash \\\n"
                             "08:00:06.000 from an editor with CR LF\r\n"
                             "08:00:07.000\n"
                             "   \n"
                             "08:00:08.000 no line end at the end";
    const MarksText read = parseMarks(file);
    const std::vector<LogMark> marks = {
        {8 * 3600 * 1000, "first"},
        {(8 * 3600 + 6) * 1000, "from an editor with CR LF"},
        {(8 * 3600 + 7) * 1000, ""},
        {(8 * 3600 + 8) * 1000, "no line end at the end"},
    };
    EXPECT_EQ(read.marks, marks);
    const std::string badTime = "the time is not hh:mm:ss.mmm";
    const std::string badEscape = "a backslash that starts no escape";
    const std::vector<SkippedMarkLine> skipped = {
        {2, badTime},
        {3, badTime},
        {4, badTime},
        {5, badTime},
        {6, badTime},
        {7, badTime},
        {8, "no space after the time"},
        {10, badEscape},
        {11, badEscape},
        {12, badEscape},
        {13, badEscape},
        {16, badTime},
    };
    EXPECT_EQ(read.skipped, skipped);
}

TEST(LogMarksParse, EmptyTextGivesNoMarks)
{
    // Empty lines, including one ended by CR LF, are passed over without being counted as skipped.
    for (const std::string file : {"", "\n", "\n\n\r\n"}) {
        const MarksText read = parseMarks(file);
        EXPECT_TRUE(read.marks.empty());
        EXPECT_TRUE(read.skipped.empty());
    }
}

TEST(LogMarksPath, SidecarIsBesideTheLogWithMarksForLog)
{
    // Only a final ".log" with something before it in the last path component is replaced.
    // Otherwise ".marks" is appended: a directory named "dir.log" is kept, and so are "upper.LOG"
    // (the match is case-sensitive), ".log" and "saved.log.bak".
    const std::pair<const char*, const char*> paths[] = {
        {"/home/t/.local/share/NRD_KST/log_2024_3_7_9.log", "/home/t/.local/share/NRD_KST/log_2024_3_7_9.marks"},
        {"log_2024_12_31_23.log", "log_2024_12_31_23.marks"},
        {"run.log", "run.marks"},
        {"dir.log/run", "dir.log/run.marks"},
        {"saved.log.bak", "saved.log.bak.marks"},
        {"upper.LOG", "upper.LOG.marks"},
        {"/data/.log", "/data/.log.marks"},
        {".log", ".log.marks"},
        {"", ".marks"},
    };
    for (const auto& [log, sidecar] : paths)
        EXPECT_EQ(logMarksPath(log), sidecar) << log;
}

// ---------------------------------------------------------------------------------------------
// Appending to the sidecar, as the logger does: files/ writes the line the format made.

class MarksSidecarFile : public ::testing::Test {
protected:
    ScratchDirectory dir_{"log-marks"};
    // This depends on dir_ being declared first: members are initialised in declaration order, so
    // dir_ exists before its path is used here.
    const std::string sidecar_ = logMarksPath((dir_ / "log_2024_3_7_9.log").string());
};

TEST_F(MarksSidecarFile, MarksAppendedOneByOneReadBackInOrder)
{
    std::vector<LogMark> written;
    for (const TypedText& typed : typedTexts) {
        written.push_back({static_cast<std::int32_t>(written.size()) * 1000, typed.text});
        // appendLineToFile returns an empty string on success and a sentence for the user
        // otherwise.
        ASSERT_EQ(appendLineToFile(sidecar_, formatMarkLine(written.back())), "") << typed.name;
    }
    const MarksText read = parseMarks(contents(sidecar_));
    EXPECT_TRUE(read.skipped.empty());
    EXPECT_EQ(read.marks, written);
}

TEST_F(MarksSidecarFile, LineTornByAnEarlierFailureDoesNotSwallowTheNext)
{
    std::ofstream(sidecar_, std::ios::binary) << "09:00:00.000 whole\n09:00:01.000 cut sh";
    ASSERT_EQ(appendLineToFile(sidecar_, formatMarkLine({at9h41m07s250, "next"})), "");
    // The append starts on a new line when the file does not end in one. The torn fragment is left
    // as it was, and the new mark stays whole on its own line.
    EXPECT_EQ(contents(sidecar_), "09:00:00.000 whole\n09:00:01.000 cut sh\n09:41:07.250 next\n");
}

TEST_F(MarksSidecarFile, WhatIsNoFileOfTheUsersIsRefusedAndLeftAsItWas)
{
    const fs::path pipe = dir_ / "pipe.marks";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path folder = dir_ / "folder.marks";
    fs::create_directory(folder);
    const fs::path readOnly = dir_ / "read-only.marks";
    std::ofstream(readOnly) << "09:00:00.000 kept\n";
    fs::permissions(readOnly, fs::perms::owner_read);
    const fs::path dangling = dir_ / "dangling.marks";
    fs::create_symlink(dir_ / "nowhere", dangling);

    const std::pair<fs::path, const char*> refusals[] = {
        {pipe, "The file is not a regular file."},
        {folder, "The file is not a regular file."},
        {readOnly, "The file is read-only."},
        {dangling, "The file is a link to a file that does not exist."},
        {dir_ / "missing-folder" / "x.marks", "The file cannot be created in that folder (No such file or directory)."},
    };
    // Each refusal is checked against its exact message.
    for (const auto& [path, refusal] : refusals)
        EXPECT_EQ(appendLineToFile(path.string(), "09:00:01.000 lost?"), refusal) << path;
    // The read-only file keeps its content, and the dangling link's target is not created by the
    // attempt.
    EXPECT_EQ(contents(readOnly), "09:00:00.000 kept\n");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

    // A second line in one is refused whole, so that no half of it stands as a mark.
    EXPECT_EQ(appendLineToFile(sidecar_, "09:00:02.000 one\n09:00:03.000 two"), "The line holds a line break.");
    EXPECT_FALSE(fs::exists(sidecar_));
}

TEST_F(MarksSidecarFile, LinkIsFollowedAndStaysALink)
{
    const fs::path target = dir_ / "elsewhere.marks";
    std::ofstream(target) << "09:00:00.000 first\n";
    const fs::path link = sidecar_;
    fs::create_symlink(target, link);
    ASSERT_EQ(appendLineToFile(link.string(), "09:00:01.000 second"), "");
    // The append writes through the link to its target instead of replacing the link with a
    // regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(target), "09:00:00.000 first\n09:00:01.000 second\n");
}

} // namespace

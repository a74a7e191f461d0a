#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// kst2ctl's command line: the options, wherever they stand, and the command with its operands,
// checked before anything touches a file or the line.

extern const char* const kst2ctlUsageText;

struct LineOptions {
    std::string port;               // the last --port; empty: the stored port
    std::vector<std::string> ports; // every --port in the order given: scan tries each
    int device = 1;
    int retries = 0;
    int timeoutMs = 1000;
    bool timeoutGiven = false; // scan waits less for a silent address unless told
    std::string tracePath;     // --trace: every frame decoded to this file ("-": stderr)
};

// Options that stand alone, without a value; each belongs to one command.
struct CommandFlags {
    bool yes = false;            // download: go on past what a download refuses without it
    bool dryRun = false;         // download: stop after the differences
    bool noRestorePoint = false; // download: write without keeping the controller's settings first
    bool units = false;          // diff: the values as the settings dialogs show them
    bool json = false;           // watch: one JSON object a row
    bool marks = false;          // log2csv: the marks of each log's sidecar in a last column
};

// Options with a value that belong to one command.
struct CommandValues {
    int firstId = 1; // scan --ids: the device ids tried
    int lastId = 247;
    int intervalMs = 1000; // watch --interval
    int rows = 0;          // watch --count; 0: until interrupted
    // log2csv --from and --to: the rows of that part of the local day, in seconds since midnight,
    // both ends included.
    std::optional<int> fromSecond;
    std::optional<int> toSecond;
};

struct CommandLine {
    LineOptions options;
    CommandFlags flags;
    CommandValues values;
    std::vector<std::string_view> given; // the option names given, in order
    std::vector<std::string_view> words; // the command word and its operands, in order
    bool helpAsked = false;              // wins over any usage error
    std::string error;                   // the first usage error; empty when none
};

// A word is an option only when it is one of the known option names (alone or as NAME=VALUE),
// so that operands such as negative values pass; "--" makes every later word an operand.
[[nodiscard]] CommandLine parseCommandLine(std::span<const char* const> args);

struct Command {
    std::string_view verb;
    std::vector<std::string_view> operands;
    int reference = 0;                // read, write
    int count = 1;                    // read
    std::vector<std::int16_t> values; // write
    std::vector<int> references;      // watch, in the order given
    std::string error;                // the usage error; empty when the command is good
};

// The command of a parsed line. An option given to a command it does not belong to is a
// usage error.
[[nodiscard]] Command parseCommand(const CommandLine& line);

// A text from outside (a stored port name, an operand) as the terminal may show it: bytes that
// are not printable ASCII as \xHH, so that no control sequence reaches the terminal.
[[nodiscard]] std::string printable(std::string_view text);

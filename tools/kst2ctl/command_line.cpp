/*
 * Turns kst2ctl's arguments into checked settings in two passes that must run in order.
 * parseCommandLine sorts each word into an option, written through member pointers held in the
 * option tables, or a command word, and keeps only the first usage error. parseCommand then checks
 * the verb's operands, fills the command's reference, count, values or watched references, and
 * refuses options given to another command. Command's verb and operands are views of the argument
 * strings, so those strings must outlive it. printable escapes every outside text placed in an
 * error message.
 */
#include "tools/kst2ctl/command_line.h"

#include "comm/register_catalogue.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

// Printed for -h and --help; the ranges it states match the limits in the option tables below, so
// a change to one needs the same change in the other.
const char* const kst2ctlUsageText =
    "usage: kst2ctl [OPTION]... COMMAND [OPERAND]...\n"
    "\n"
    "commands:\n"
    "  read REF|NAME [COUNT]     print COUNT registers (default 1) as '<ref> <name> <value>'\n"
    "  write REF|NAME VALUE...   write one register (function 6) or consecutive ones (function 16)\n"
    "  commit                    commit changed settings (save_data_command <- 4660)\n"
    "  upload FILE               save the controller's settings in the settings file FILE\n"
    "  download FILE             print what differs, keep a restore point, write the settings of\n"
    "                            FILE into the controller and commit 2.5 s later\n"
    "  diff FILE                 print each register whose value differs from FILE's as\n"
    "                            '<ref> <name> <controller> <file>'\n"
    "  restore-points            list the connected valve's restore points, newest first, as\n"
    "                            '<time> <trigger> <path>'\n"
    "  names                     list the named registers as '<ref> <name>', with ' (from x.yy)'\n"
    "                            where only controllers from that version have the register\n"
    "  log2csv FILE...           print log files as CSV (local time, the fields, the quantities)\n"
    "  scan                      ask every device id of every port and print '<port> <id> <firmware>\n"
    "                            <serial>' for each controller that answers (default: each port that\n"
    "                            can be opened now, ids 1-247, a 100 ms time-out)\n"
    "  watch REF|NAME...         print registers as CSV, a header of their names, then a row of the\n"
    "                            local time and the values each interval, until SIGINT or SIGTERM\n"
    "\n"
    "options, before or after the command ('--' makes every later word an operand):\n"
    "  --port NAME     COMn or a device path (default: the stored port, else COM1); scan tries\n"
    "                  each --port given\n"
    "  --device ID     slave address 0..255 (default 1)\n"
    "  --retries N     extra attempts after a time-out or a bad frame, 0..10 (default 0)\n"
    "  --timeout MS    reply time-out, 1..100000 ms (default 1000)\n"
    "  --trace FILE    append every frame on the line to FILE, decoded ('-': standard error)\n"
    "  -h, --help      print this text\n"
    "An option's value follows it as the next word or after '=' (--timeout=300).\n"
    "\n"
    "download options:\n"
    "  --dry-run            print the differences and stop: nothing written, no restore point\n"
    "  --no-restore-point   write without keeping the controller's settings first\n"
    "  --yes                download a file that forces an input (f_ign_confirm, f_act_pwr,\n"
    "                       sensor_ignore, f_heater, f_gov, f_act), whose .info names another\n"
    "                       serial number or version than the controller's, or that holds\n"
    "                       more values than the controller takes (the first ones go)\n"
    "diff option:\n"
    "  --units              values as the settings dialogs show them (in. W.C., AFR), with the\n"
    "                       field's label; registers no dialog shows stay raw\n"
    "scan option:\n"
    "  --ids FIRST-LAST     the device ids tried, 1..247 (default 1-247; one id alone: --ids 7)\n"
    "log2csv options (with any of them the files go in the order of the hour their names say,\n"
    "log_<year>_<month>_<day>_<hour>.log, then the others as given):\n"
    "  --marks              a last column 'mark': the marks of each log's .marks sidecar, each on\n"
    "                       the last row at or before its time (several joined by ' | ')\n"
    "  --from hh:mm:ss      only the rows from that local time of day on\n"
    "  --to hh:mm:ss        only the rows up to that local time of day, its second included\n"
    "watch options:\n"
    "  --interval MS        time from one row to the next, 50..3600000 ms (default 1000)\n"
    "  --count N            stop after N rows, 1..1000000 (default: at SIGINT or SIGTERM, after\n"
    "                       the row under way)\n"
    "  --json               one JSON object a row: {\"time\":\"...\",\"default_pressure\":4000}\n"
    "\n"
    "REF is a 1-based register reference; NAME a register name such as default_pressure.\n"
    "VALUE is -32768..65535, decimal or 0x hexadecimal.\n"
    "The controller's version (register 28) decides which settings a file holds; a file the\n"
    "controller cannot take whole is refused before anything is written, even with --yes.\n"
    "Before its first write a download keeps the controller's settings as a restore point (a\n"
    "settings file download takes back as it is) in ~/.local/share/NRD_KST/restore, or under\n"
    "$XDG_DATA_HOME where set.\n"
    "Exit status: 0 done, 1 the controller, the line, a settings file or a log file failed, a\n"
    "download was refused or a scan found no controller, 2 usage error.\n";

namespace {

// Options that have no table entry, so optionName and applyOption test for them by name.
constexpr std::string_view portOption = "--port";
constexpr std::string_view traceOption = "--trace";
constexpr std::string_view helpOptions[] = {"-h", "--help"};

// A flag sets its CommandFlags member to true; verb is what commandOf reports, so that
// parseCommand can refuse the flag with any other command.
struct FlagOption {
    std::string_view name;
    bool CommandFlags::*field;
    std::string_view verb; // the command it belongs to
};

constexpr FlagOption flagOptions[] = {
    {"--yes", &CommandFlags::yes, "download"},
    {"--dry-run", &CommandFlags::dryRun, "download"},
    {"--no-restore-point", &CommandFlags::noRestorePoint, "download"},
    {"--units", &CommandFlags::units, "diff"},
    {"--json", &CommandFlags::json, "watch"},
    {"--marks", &CommandFlags::marks, "log2csv"},
};

// An option of every command, stored in LineOptions; lowest and highest are inclusive bounds that
// parseInRange checks.
struct NumberOption {
    std::string_view name;
    int LineOptions::*field;
    long lowest;
    long highest;
};

constexpr NumberOption numberOptions[] = {
    {"--device", &LineOptions::device, 0, 255},
    {"--retries", &LineOptions::retries, 0, 10},
    {"--timeout", &LineOptions::timeoutMs, 1, 100000},
};

// Options with a value that belong to one command.
struct CommandNumberOption {
    std::string_view name;
    int CommandValues::*field;
    long lowest;
    long highest;
    std::string_view verb;
};

// Since --count starts at 1, rows stays 0 (until interrupted) only when the option is left out.
constexpr CommandNumberOption commandNumberOptions[] = {
    {"--interval", &CommandValues::intervalMs, 50, 3600000, "watch"},
    {"--count", &CommandValues::rows, 1, 1000000, "watch"},
};

// Times of day that belong to one command.
struct TimeOption {
    std::string_view name;
    std::optional<int> CommandValues::*field;
    std::string_view verb;
};

// Each stores seconds since midnight into its optional, so an unset end stays empty.
constexpr TimeOption timeOptions[] = {
    {"--from", &CommandValues::fromSecond, "log2csv"},
    {"--to", &CommandValues::toSecond, "log2csv"},
};

// --ids belongs to scan; --device and --timeout are named here for parseCommand's scan check and
// for timeoutGiven.
constexpr std::string_view idsOption = "--ids";
constexpr std::string_view deviceOption = "--device";
constexpr std::string_view timeoutOption = "--timeout";
// Modbus gives a slave an address from 1; past the last, the addresses are reserved.
constexpr int firstDeviceId = 1;
constexpr int lastDeviceId = 247;

// The highest register reference a request may reach.
constexpr int lastReference = 0x10000;
constexpr int mostRegistersRead = 125;
constexpr std::size_t mostValuesWritten = 100;
// Together these cover both the signed and the unsigned 16-bit range.
constexpr long lowestValue = -32768;
constexpr long highestValue = 65535;

bool isHelpOption(std::string_view name)
{
    return std::find(std::begin(helpOptions), std::end(helpOptions), name) != std::end(helpOptions);
}

// Each of these lookups walks its table and returns a pointer into it, or nullptr for an unknown
// name.
const FlagOption* flagOptionNamed(std::string_view name)
{
    const auto found = std::find_if(std::begin(flagOptions), std::end(flagOptions),
                                    [name](const FlagOption& option) { return option.name == name; });
    return found == std::end(flagOptions) ? nullptr : found;
}

const NumberOption* numberOptionNamed(std::string_view name)
{
    const auto found = std::find_if(std::begin(numberOptions), std::end(numberOptions),
                                    [name](const NumberOption& option) { return option.name == name; });
    return found == std::end(numberOptions) ? nullptr : found;
}

const CommandNumberOption* commandNumberOptionNamed(std::string_view name)
{
    const auto found = std::find_if(std::begin(commandNumberOptions), std::end(commandNumberOptions),
                                    [name](const CommandNumberOption& option) { return option.name == name; });
    return found == std::end(commandNumberOptions) ? nullptr : found;
}

const TimeOption* timeOptionNamed(std::string_view name)
{
    const auto found = std::find_if(std::begin(timeOptions), std::end(timeOptions),
                                    [name](const TimeOption& option) { return option.name == name; });
    return found == std::end(timeOptions) ? nullptr : found;
}

// The command an option belongs to; empty for an option of every command.
std::string_view commandOf(std::string_view name)
{
    if (const FlagOption* flag = flagOptionNamed(name))
        return flag->verb;
    if (const CommandNumberOption* option = commandNumberOptionNamed(name))
        return option->verb;
    if (const TimeOption* option = timeOptionNamed(name))
        return option->verb;
    // --ids has no table entry, so it is mapped to scan here by name.
    return name == idsOption ? "scan" : std::string_view{};
}

// The option name of a word ("--timeout=300" names --timeout), or empty when it is no option.
std::string_view optionName(std::string_view word)
{
    // Only a word starting with "--" is cut at '=': "--timeout=300" names --timeout, while
    // "--bogus=1" and "-5" are no option and come back empty, so they pass as operands.
    const std::string_view name = word.starts_with("--") ? word.substr(0, word.find('=')) : word;
    return name == portOption || name == traceOption || name == idsOption || isHelpOption(name) ||
                   flagOptionNamed(name) || numberOptionNamed(name) || commandNumberOptionNamed(name) ||
                   timeOptionNamed(name)
               ? name
               : std::string_view{};
}

bool isDigitOfBase(char c, int base)
{
    if (c >= '0' && c <= '9')
        return true;
    // OR-ing 0x20 lowercases an ASCII letter, so 'A'..'F' count as hexadecimal digits too; in base
    // 10 only '0'..'9' pass.
    const char lower = static_cast<char>(c | 0x20);
    return base == 16 && lower >= 'a' && lower <= 'f';
}

// One optional sign, then decimal digits or 0x and hexadecimal digits, and nothing else.
std::optional<long> parseInteger(std::string_view text)
{
    bool negative = false;
    int base = 10;
    // At most one sign; any further sign fails the digit check below.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Needs a digit after the prefix: "0x" alone stays base 10 and fails on 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars would take a second sign ("--5", "-0x-5").
    if (text.empty() || !std::all_of(text.begin(), text.end(), [base](char c) { return isDigitOfBase(c, base); }))
        return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    // The sign goes on after the unsigned digits are parsed: "-0x8000" reads 32768 and gives
    // -32768.
    return negative ? -value : value;
}

// Bounds are inclusive. Every range passed here lies within int, so the cast keeps the value.
std::optional<int> parseInRange(std::string_view text, long lowest, long highest)
{
    const std::optional<long> value = parseInteger(text);
    if (!value || *value < lowest || *value > highest)
        return std::nullopt;
    return static_cast<int>(*value);
}

// Names first: some start with digits (02_sp_used).
std::optional<int> parseReference(std::string_view text)
{
    if (const std::optional<int> named = registerReferenceByName(text))
        return named;
    // A number is taken only when no register carries that name, and only within 1..lastReference.
    return parseInRange(text, 1, lastReference);
}

// hh:mm:ss (the hour may have one digit) as seconds since midnight.
std::optional<int> parseTimeOfDay(std::string_view text)
{
    const std::size_t firstColon = text.find(':');
    // The hour has one or two digits, then ":mm:ss"; e.g. "7:05:09" has its first colon at 1,
    // length 7 and a second colon at 4.
    if (firstColon == std::string_view::npos || firstColon == 0 || firstColon > 2 || text.size() != firstColon + 6 ||
        text[firstColon + 3] != ':')
        return std::nullopt;
    // Digits only, so no sign passes; each field is capped at its highest value.
    const auto field = [text](std::size_t at, std::size_t length, int highest) -> std::optional<int> {
        int value = 0;
        for (const char c : text.substr(at, length)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value <= highest ? std::optional<int>(value) : std::nullopt;
    };
    const std::optional<int> hours = field(0, firstColon, 23);
    const std::optional<int> minutes = field(firstColon + 1, 2, 59);
    const std::optional<int> seconds = field(firstColon + 4, 2, 59);
    if (!hours || !minutes || !seconds)
        return std::nullopt;
    // For "7:05:09": (7 * 60 + 5) * 60 + 9 = 25509.
    return (*hours * 60 + *minutes) * 60 + *seconds;
}

// The inverse of parseTimeOfDay for error messages: 25509 gives 7, 425 % 60 = 5 and 9, shown as
// "07:05:09".
std::string timeOfDayText(int second)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
    return text;
}

// FIRST-LAST, or one id alone.
std::string applyIds(CommandValues& values, std::string_view text)
{
    // The search starts after the first character, so a leading '-' is not taken as the separator:
    // "-5" fails its range check rather than splitting. "7" gives 7-7; "10-3" and "1-" are
    // refused.
    const std::size_t dash = text.find('-', 1);
    const std::optional<int> first = parseInRange(text.substr(0, dash), firstDeviceId, lastDeviceId);
    const std::optional<int> last =
        dash == std::string_view::npos ? first : parseInRange(text.substr(dash + 1), firstDeviceId, lastDeviceId);
    if (!first || !last || *last < *first)
        return "bad value for --ids: " + printable(text) + " (FIRST-LAST within " + std::to_string(firstDeviceId) +
               ".." + std::to_string(lastDeviceId) + ")";
    values.firstId = *first;
    values.lastId = *last;
    return {};
}

// Sets one option from its value; returns the usage error, or empty.
std::string applyOption(CommandLine& line, std::string_view name, std::string_view value)
{
    LineOptions& options = line.options;
    if (name == portOption) {
        if (value.empty())
            return "--port needs a name";
        // port keeps the last --port for the connection, while ports collects every one for scan.
        options.port = std::string(value);
        options.ports.push_back(options.port);
        return {};
    }
    if (name == traceOption) {
        if (value.empty())
            return "--trace needs a file ('-' for standard error)";
        options.tracePath = std::string(value);
        return {};
    }
    if (name == idsOption)
        return applyIds(line.values, value);
    if (const TimeOption* timeOption = timeOptionNamed(name)) {
        const std::optional<int> second = parseTimeOfDay(value);
        if (!second)
            return "bad value for " + std::string(name) + ": " + printable(value) + " (hh:mm:ss, 00:00:00..23:59:59)";
        line.values.*timeOption->field = *second;
        return {};
    }
    const auto bad = [name, value] { return "bad value for " + std::string(name) + ": " + printable(value); };
    if (const CommandNumberOption* commandOption = commandNumberOptionNamed(name)) {
        const std::optional<int> number = parseInRange(value, commandOption->lowest, commandOption->highest);
        if (!number)
            return bad();
        line.values.*commandOption->field = *number;
        return {};
    }
    // Help and flags are handled by the caller, and every other known name returned above, so a
    // name reaching this line is in the NumberOption table and the pointer is not null.
    const NumberOption& option = *numberOptionNamed(name);
    const std::optional<int> number = parseInRange(value, option.lowest, option.highest);
    if (!number)
        return bad();
    options.*option.field = *number;
    // Once set by any --timeout, timeoutGiven stays true.
    options.timeoutGiven = options.timeoutGiven || name == timeoutOption;
    return {};
}

std::string checkBlockEnd(int reference, std::size_t count)
{
    // The last register read or written is reference + count - 1: reference 65530 with 10
    // registers reaches 65539, past 65536.
    return reference + static_cast<int>(count) - 1 > lastReference
               ? "the block runs past register " + std::to_string(lastReference)
               : std::string{};
}

// With no COUNT operand, count keeps its default of 1.
std::string checkRead(Command& command)
{
    if (command.operands.size() > 2)
        return "read takes a register and a count";
    if (command.operands.size() == 2) {
        const std::optional<int> count = parseInRange(command.operands[1], 1, mostRegistersRead);
        if (!count)
            return "COUNT must be 1.." + std::to_string(mostRegistersRead) + ", not " + printable(command.operands[1]);
        command.count = *count;
    }
    return checkBlockEnd(command.reference, static_cast<std::size_t>(command.count));
}

std::string checkWrite(Command& command)
{
    // operands[0] is the register, so 2..101 operands allow 1..100 values.
    if (command.operands.size() < 2 || command.operands.size() > mostValuesWritten + 1)
        return "write takes a register and 1.." + std::to_string(mostValuesWritten) + " values";
    for (std::size_t i = 1; i < command.operands.size(); ++i) {
        const std::optional<int> value = parseInRange(command.operands[i], lowestValue, highestValue);
        if (!value)
            return "bad value " + printable(command.operands[i]) + " (" + std::to_string(lowestValue) + ".." +
                   std::to_string(highestValue) + ")";
        // Values above the signed range travel as their unsigned bit pattern.
        command.values.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(*value)));
    }
    return checkBlockEnd(command.reference, command.values.size());
}

// The names of the live registers too: watch's header shows them, so it takes them back.
std::optional<int> parseWatchedReference(std::string_view text)
{
    for (const RegisterEntry& entry : registerCatalogue::live)
        if (entry.name == text)
            return entry.reference;
    return parseReference(text);
}

// Each register once: a column, and a key of a JSON object, names one register.
std::string checkWatch(Command& command)
{
    if (command.operands.empty())
        return "watch needs a register";
    for (const std::string_view operand : command.operands) {
        const std::optional<int> reference = parseWatchedReference(operand);
        if (!reference)
            return "unknown register " + printable(operand);
        // Duplicates are compared as references, so a register given once by name and once by
        // number is refused too.
        if (std::find(command.references.begin(), command.references.end(), *reference) != command.references.end())
            return "register " + printable(operand) + " is given twice";
        command.references.push_back(*reference);
    }
    return {};
}

// Fills the command's parsed fields while checking and returns the first usage error, or empty for
// a good command.
std::string checkOperands(Command& command)
{
    const std::string_view verb = command.verb;
    const std::size_t operandCount = command.operands.size();
    if (verb == "read" || verb == "write") {
        if (operandCount == 0)
            return std::string(verb) + " needs a register";
        const std::optional<int> reference = parseReference(command.operands[0]);
        if (!reference)
            return "unknown register " + printable(command.operands[0]);
        command.reference = *reference;
        return verb == "read" ? checkRead(command) : checkWrite(command);
    }
    if (verb == "commit" || verb == "names" || verb == "restore-points")
        return operandCount == 0 ? std::string{} : std::string(verb) + " takes no operands";
    if (verb == "scan")
        return operandCount == 0 ? std::string{} : "scan takes no operands (a port goes with --port)";
    if (verb == "watch")
        return checkWatch(command);
    if (verb == "upload" || verb == "download" || verb == "diff")
        return operandCount == 1 ? std::string{} : std::string(verb) + " takes one settings file";
    if (verb == "log2csv")
        return operandCount > 0 ? std::string{} : "log2csv needs at least one log file";
    // No command starts with a dash: such a word is a mistyped option.
    return (verb.starts_with("-") ? "unknown option " : "unknown command ") + printable(verb);
}

} // namespace

CommandLine parseCommandLine(std::span<const char* const> args)
{
    CommandLine line;
    // Keeps only the first error; later ones are dropped, while parsing goes on to collect the
    // remaining words and helpAsked.
    const auto fail = [&line](std::string error) {
        if (line.error.empty())
            line.error = std::move(error);
    };
    bool optionsEnded = false;
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string_view word = args[at];
        const std::string_view name = optionsEnded ? std::string_view{} : optionName(word);
        // Only the first "--" ends the options; a later one becomes an operand.
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (name.empty()) {
            line.words.push_back(word);
        } else if (isHelpOption(name)) {
            line.helpAsked = true;
        } else if (const FlagOption* flag = flagOptionNamed(name)) {
            // A flag written with "=value" is an error, yet the flag is still set.
            if (name.size() < word.size())
                fail(std::string(name) + " takes no value");
            line.flags.*flag->field = true;
            line.given.push_back(name);
        } else if (name.size() < word.size()) {
            fail(applyOption(line, name, word.substr(name.size() + 1)));
            line.given.push_back(name);
        } else if (at + 1 < args.size() && std::string_view(args[at + 1]) != "--" && optionName(args[at + 1]).empty()) {
            fail(applyOption(line, name, args[++at]));
            line.given.push_back(name);
        } else {
            // An option in place of the value is a value left out, not a value.
            fail(std::string(name) + " needs a value");
        }
    }
    if (line.words.empty())
        fail("no command");
    return line;
}

Command parseCommand(const CommandLine& line)
{
    const std::vector<std::string_view>& words = line.words;
    Command command;
    if (words.empty()) {
        command.error = "no command";
        return command;
    }
    // The first word is the verb even when it starts with a dash; checkOperands reports it as an
    // unknown option.
    command.verb = words[0];
    command.operands.assign(words.begin() + 1, words.end());
    command.error = checkOperands(command);
    // Option checks run only after the operands passed, and stop at the first error.
    for (const std::string_view name : line.given) {
        if (!command.error.empty())
            break;
        if (const std::string_view verb = commandOf(name); !verb.empty() && command.verb != verb)
            command.error = std::string(name) + " goes with " + std::string(verb) + " only";
        else if (name == deviceOption && command.verb == "scan")
            command.error = "scan tries the ids of --ids, not --device";
    }
    const CommandValues& values = line.values;
    // Both ends must be given for this check; --from 23:00:00 with --to 01:00:00 is refused
    // because a range does not wrap past midnight.
    if (command.error.empty() && values.fromSecond && values.toSecond && *values.fromSecond > *values.toSecond)
        command.error = "--from " + timeOfDayText(*values.fromSecond) + " is after --to " +
                        timeOfDayText(*values.toSecond) + " (a range does not run past midnight)";
    return command;
}

std::string printable(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so an escape shown in the output always stands for one
        // byte: "a\b" shows as "a\x5Cb", a tab as "\x09".
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

#include "tools/kst2ctl/command_line.h"

#include "comm/register_catalogue.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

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
    "\n"
    "options, before or after the command ('--' makes every later word an operand):\n"
    "  --port NAME     COMn or a device path (default: the stored port, else COM1)\n"
    "  --device ID     slave address 0..255 (default 1)\n"
    "  --retries N     extra attempts after a time-out or a bad frame, 0..10 (default 0)\n"
    "  --timeout MS    reply time-out, 1..100000 ms (default 1000)\n"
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
    "\n"
    "REF is a 1-based register reference; NAME a register name such as default_pressure.\n"
    "VALUE is -32768..65535, decimal or 0x hexadecimal.\n"
    "The controller's version (register 28) decides which settings a file holds; a file the\n"
    "controller cannot take whole is refused before anything is written, even with --yes.\n"
    "Before its first write a download keeps the controller's settings as a restore point (a\n"
    "settings file download takes back as it is) in ~/.local/share/NRD_KST/restore, or under\n"
    "$XDG_DATA_HOME where set.\n"
    "Exit status: 0 done, 1 the controller, the line, a settings file or a log file failed or\n"
    "a download was refused, 2 usage error.\n";

namespace {

constexpr std::string_view portOption = "--port";
constexpr std::string_view helpOptions[] = {"-h", "--help"};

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
};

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

// The highest register reference a request may reach.
constexpr int lastReference = 0x10000;
constexpr int mostRegistersRead = 125;
constexpr std::size_t mostValuesWritten = 100;
constexpr long lowestValue = -32768;
constexpr long highestValue = 65535;

bool isHelpOption(std::string_view name)
{
    return std::find(std::begin(helpOptions), std::end(helpOptions), name) != std::end(helpOptions);
}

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

// The option name of a word ("--timeout=300" names --timeout), or empty when it is no option.
std::string_view optionName(std::string_view word)
{
    const std::string_view name = word.starts_with("--") ? word.substr(0, word.find('=')) : word;
    return name == portOption || isHelpOption(name) || flagOptionNamed(name) || numberOptionNamed(name)
               ? name
               : std::string_view{};
}

bool isDigitOfBase(char c, int base)
{
    if (c >= '0' && c <= '9')
        return true;
    const char lower = static_cast<char>(c | 0x20);
    return base == 16 && lower >= 'a' && lower <= 'f';
}

// One optional sign, then decimal digits or 0x and hexadecimal digits, and nothing else.
std::optional<long> parseInteger(std::string_view text)
{
    bool negative = false;
    int base = 10;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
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
    return negative ? -value : value;
}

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
    return parseInRange(text, 1, lastReference);
}

// Sets one option from its value; returns the usage error, or empty.
std::string applyOption(LineOptions& options, std::string_view name, std::string_view value)
{
    if (name == portOption) {
        if (value.empty())
            return "--port needs a name";
        options.port = std::string(value);
        return {};
    }
    const NumberOption& option = *numberOptionNamed(name);
    const std::optional<int> number = parseInRange(value, option.lowest, option.highest);
    if (!number)
        return "bad value for " + std::string(name) + ": " + printable(value);
    options.*option.field = *number;
    return {};
}

std::string checkBlockEnd(int reference, std::size_t count)
{
    return reference + static_cast<int>(count) - 1 > lastReference
               ? "the block runs past register " + std::to_string(lastReference)
               : std::string{};
}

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
    const auto fail = [&line](std::string error) {
        if (line.error.empty())
            line.error = std::move(error);
    };
    bool optionsEnded = false;
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string_view word = args[at];
        const std::string_view name = optionsEnded ? std::string_view{} : optionName(word);
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (name.empty()) {
            line.words.push_back(word);
        } else if (isHelpOption(name)) {
            line.helpAsked = true;
        } else if (const FlagOption* flag = flagOptionNamed(name)) {
            if (name.size() < word.size())
                fail(std::string(name) + " takes no value");
            line.flags.*flag->field = true;
        } else if (name.size() < word.size()) {
            fail(applyOption(line.options, name, word.substr(name.size() + 1)));
        } else if (at + 1 < args.size() && std::string_view(args[at + 1]) != "--" && optionName(args[at + 1]).empty()) {
            fail(applyOption(line.options, name, args[++at]));
        } else {
            // An option in place of the value is a value left out, not a value.
            fail(std::string(name) + " needs a value");
        }
    }
    if (line.words.empty())
        fail("no command");
    return line;
}

Command parseCommand(const std::vector<std::string_view>& words, const CommandFlags& flags)
{
    Command command;
    if (words.empty()) {
        command.error = "no command";
        return command;
    }
    command.verb = words[0];
    command.operands.assign(words.begin() + 1, words.end());
    command.error = checkOperands(command);
    for (const FlagOption& flag : flagOptions)
        if (command.error.empty() && flags.*flag.field && command.verb != flag.verb)
            command.error = std::string(flag.name) + " goes with " + std::string(flag.verb) + " only";
    return command;
}

std::string printable(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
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

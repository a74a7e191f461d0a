/*
 * Turns the command-line arguments into SimOptions, and supplies the help text. parseOptions walks
 * the arguments once. Each option can be given as "--name=value" or as "--name value", and each
 * value's range is checked. Parsing stops at --help or at the first error, which comes back as
 * usageError with a message. Numbers go through parseNumber, which needs the whole text to be a
 * decimal in range. --exception has its own CODE[:FIRST-LAST] grammar. A repeated option
 * overwrites the earlier value, and one cross-option rule is checked after the loop.
 */
#include "tools/kst2-sim/options.h"

#include <charconv>
#include <string_view>

namespace {

// Bounds are inclusive. from_chars reads decimal only and stops at the first non-digit, so "12x"
// fails on ptr != end and a leading "+" or space fails outright. A value too big for long long
// sets ec and fails as well.
[[nodiscard]] std::optional<long long> parseNumber(std::string_view text, long long low, long long high)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The empty-text check comes first, so an empty value is refused even if from_chars returned
    // nothing useful.
    if (text.empty() || ec != std::errc{} || ptr != end || value < low || value > high)
        return std::nullopt;
    return value;
}

// CODE or CODE:FIRST-LAST
[[nodiscard]] std::optional<ForcedException> parseForcedException(std::string_view text)
{
    ForcedException forced;
    // With no colon, find gives npos, and substr(0, npos) takes the whole text as the code.
    const auto colon = text.find(':');
    // The code range starts at 1, so code 0 is refused.
    const auto code = parseNumber(text.substr(0, colon), 1, 255);
    if (!code)
        return std::nullopt;
    forced.code = static_cast<std::uint8_t>(*code);
    if (colon == std::string_view::npos)
        return forced;
    // For "4:100-110" the range text is "100-110", which gives references 100 to 110.
    const std::string_view range = text.substr(colon + 1);
    const auto dash = range.find('-');
    // "4:100" without a dash is refused rather than read as a single reference. A single reference
    // is written "4:100-100".
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto first = parseNumber(range.substr(0, dash), 1, 65536);
    const auto last = parseNumber(range.substr(dash + 1), 1, 65536);
    // An empty side, such as "4:-5", fails in parseNumber. first may equal last but not exceed it.
    if (!first || !last || *first > *last)
        return std::nullopt;
    forced.firstRef = static_cast<int>(*first);
    forced.lastRef = static_cast<int>(*last);
    return forced;
}

} // namespace

std::string usageText()
{
    return R"(usage: kst2-sim [options]

A simulated KST2 controller: a Modbus RTU slave on a new pseudo-terminal. The first line on
stdout is the path of the terminal's slave side (after a re-plug, each new path is one more
line). Runs until SIGINT or SIGTERM, then exits 0. Trace lines and messages go to stderr.

  --device ID         slave address 1..247 (default 1; a committed modbus_address is used
                      when this is not given)
  --firmware N        software version in register 28, 0..65535 (default 720); below 465 the
                      O2 values use the coarse AFR scale (17.2 is 1000, not 10000)
  --link PATH         make PATH a symbolic link to the slave side (an existing PATH is replaced)
  --state FILE        keep the settings committed by the save command (144 <- 4660) in FILE,
                      and start from them
  --engine PROGRAM    cycle (default): stopped 3 s, cranking 2 s, run-up 5 s, running (A/F
                      control once warm), stopping at 115 s, again every 120 s;
                      stopped: never starts; running: warm and in A/F control from the start
  --cal-fail          a free-air calibration (181 <- 5218) ends with register 62 = 32
  --trace             one line per frame, mode text and burst of garbage on stderr
  --baud-pacing       reply no sooner and no faster than a 9600-baud line (11 bits a character)

Fault injection:
  --silent            never reply (requests are still carried out and traced)
  --drop-every N      ignore every Nth request to this slave, as if it never arrived
  --bad-crc-every N   damage the CRC of every Nth reply
  --wrong-address     reply from the slave address + 1 (with a good CRC)
  --exception CODE[:FIRST-LAST]
                      answer exception CODE (1..255) instead of carrying out the request: all
                      requests, or those touching references FIRST..LAST
  --delay MS          wait MS (0..60000) ms after a request before replying
  --drop-writes-to REF
                      acknowledge writes to reference REF (1..65536) and keep its old value
  --truncate          leave the last 3 bytes off every reply
  --hangup-after N    once the master has read the Nth reply, close the line as a pulled USB
                      adapter does: the far side sees a hang-up, the path vanishes; then exit 0
                      (removing the link)
  --replug-after MS   with --hangup-after: instead of exiting, come back MS ms later on a new
                      pseudo-terminal under another name, with the same registers: the link
                      (left dangling meanwhile) is re-pointed, the new path printed, and the
                      line served from then on (the hang-up happens once)
  --help              this text
)";
}

ParseResult parseOptions(std::span<const char* const> args)
{
    ParseResult result;
    SimOptions& o = result.options;
    // fail records the message and returns a copy of result, so every branch can return it
    // directly.
    auto fail = [&result](std::string message) {
        result.status = ParseStatus::usageError;
        result.error = std::move(message);
        return result;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> inlineValue;
        // Only arguments that start with "--" are split at '=', so "--delay=50" gives the name
        // "--delay" and the inline value "50". "-h=x" stays whole and ends up unknown.
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        }
        // A value is taken from the inline part first, or else from the next argument, with ++i so
        // the loop skips it. The next argument is taken even if it starts with "--", so "--link
        // --trace" sets the link path to "--trace".
        auto takeValue = [&]() -> std::optional<std::string_view> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return std::string_view(args[++i]);
            return std::nullopt;
        };
        // A bare flag refuses an inline value, so "--trace=1" is an error rather than true.
        auto flag = [&](bool& field) {
            if (inlineValue)
                return false;
            field = true;
            return true;
        };
        auto number = [&](long long low, long long high) -> std::optional<long long> {
            const auto value = takeValue();
            return value ? parseNumber(*value, low, high) : std::nullopt;
        };
        // This is a copy of the name alone, used to build error messages after the '=' split.
        const std::string name(arg);

        if (arg == "--help" || arg == "-h") {
            result.status = ParseStatus::help;
            return result;
        } else if (arg == "--device") {
            const auto v = number(1, 247);
            if (!v)
                return fail("--device needs a slave address 1..247");
            o.deviceId = static_cast<int>(*v);
            // Marking the source lets a --device address win over one held in the state file.
            o.addressSource = AddressSource::commandLine;
        } else if (arg == "--firmware") {
            const auto v = number(0, 65535);
            if (!v)
                return fail("--firmware needs a version 0..65535");
            o.firmware = static_cast<int>(*v);
        } else if (arg == "--link" || arg == "--state") {
            const auto v = takeValue();
            // "--link=" gives an empty inline value, which is refused just as a missing one is.
            if (!v || v->empty())
                return fail(name + " needs a path");
            (arg == "--link" ? o.linkPath : o.stateFile) = std::string(*v);
        } else if (arg == "--engine") {
            const auto v = takeValue();
            // v is an optional; a missing value compares unequal to every word and falls through
            // to the error.
            if (v == "cycle")
                o.engine = EngineProgram::cycle;
            else if (v == "stopped")
                o.engine = EngineProgram::stopped;
            else if (v == "running")
                o.engine = EngineProgram::running;
            else
                return fail("--engine needs cycle, stopped or running");
        } else if (arg == "--cal-fail") {
            if (inlineValue)
                return fail("--cal-fail takes no value");
            o.calibration = CalibrationOutcome::fails;
        } else if (arg == "--trace" || arg == "--baud-pacing" || arg == "--silent" || arg == "--wrong-address" ||
                   arg == "--truncate") {
            // The conditional chain binds field to the option's bool, so one flag() call serves
            // all five.
            bool& field = arg == "--trace"           ? o.trace
                          : arg == "--baud-pacing"   ? o.baudPacing
                          : arg == "--silent"        ? o.faults.silent
                          : arg == "--wrong-address" ? o.faults.wrongAddress
                                                     : o.faults.truncate;
            if (!flag(field))
                return fail(name + " takes no value");
        } else if (arg == "--drop-every" || arg == "--bad-crc-every" || arg == "--hangup-after") {
            // The upper bound keeps the value inside int for the cast below.
            const auto v = number(1, 1'000'000'000);
            if (!v)
                return fail(name + " needs a count of at least 1");
            (arg == "--drop-every"      ? o.faults.dropEvery
             : arg == "--bad-crc-every" ? o.faults.badCrcEvery
                                        : o.hangupAfter) = static_cast<int>(*v);
        } else if (arg == "--exception") {
            const auto v = takeValue();
            // parseForcedException is only reached when a value exists, and a bad value leaves
            // forced empty.
            const auto forced = v ? parseForcedException(*v) : std::nullopt;
            if (!forced)
                return fail("--exception needs CODE (1..255) or CODE:FIRST-LAST (references 1..65536)");
            o.forcedException = forced;
        } else if (arg == "--drop-writes-to") {
            const auto v = number(1, 65536);
            if (!v)
                return fail("--drop-writes-to needs a reference 1..65536");
            o.droppedWritesTo = static_cast<int>(*v);
        } else if (arg == "--delay") {
            const auto v = number(0, 60'000);
            if (!v)
                return fail("--delay needs milliseconds 0..60000");
            o.delayMs = static_cast<int>(*v);
        } else if (arg == "--replug-after") {
            // 0 is allowed and means come back at once. The optional is still engaged, so it still
            // counts as given.
            const auto v = number(0, 600'000);
            if (!v)
                return fail("--replug-after needs milliseconds 0..600000");
            o.replugAfterMs = static_cast<int>(*v);
        } else {
            // Positional arguments land here too, since every accepted argument is a named option.
            return fail("unknown argument \"" + name + "\"");
        }
    }
    // This tests whether --replug-after was given, not its value, so "--replug-after 0" also needs
    // --hangup-after.
    if (o.replugAfterMs && o.hangupAfter == 0)
        return fail("--replug-after needs --hangup-after");
    return result;
}

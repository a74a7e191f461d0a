#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The hourly logs' names: log_<year>_<month>_<day>_<hour>.log, no leading zeros. The name is
// the only place a log says which hour it holds when it holds no record.

// The hour a log's name says.
struct NamedHour {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    friend auto operator<=>(const NamedHour&, const NamedHour&) = default;
};

// The hour of a path's file name; nullopt when the name is not a log's.
[[nodiscard]] std::optional<NamedHour> hourOfLogName(std::string_view path);

// The files by the hour their names say (hour 9 before 10); the others after them, in the order given.
[[nodiscard]] std::vector<std::string_view> inTimeOrder(const std::vector<std::string_view>& paths);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
[[nodiscard]] constexpr std::int64_t daysFromCivil(std::int64_t year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The start of a named hour as milliseconds of local time on one scale for every day (days
// since 1970 and the time of day, no zone shift): the scale marks and records are compared on.
[[nodiscard]] std::int64_t namedHourMs(const NamedHour& hour);

// A record's time (seconds since 1970, UTC) as local milliseconds on that scale.
[[nodiscard]] std::int64_t localMsOf(std::uint32_t seconds);

// The logs of one day in a folder, by hour: the full paths of log_<y>_<m>_<d>_<h>.log that are
// regular files. Empty when there is none or the folder cannot be read.
[[nodiscard]] std::vector<std::string> logsOfDay(const std::string& folder, int year, int month, int day);

// A mark's local milliseconds on that scale: its time of day on the day that puts it nearest
// its log's time (the name's hour, else its first record), so a mark made as the hour turned
// stays by its log, across midnight too.
[[nodiscard]] std::int64_t markLocalMs(std::int64_t logMs, std::int32_t timeOfDayMs);

/*
 * Reads the hour out of log file names, orders paths by it, and lists the regular files of one day
 * in a folder. It also puts named hours, record times and marks on one local-millisecond scale:
 * days since 1970 times a day's milliseconds, plus the time of day. That shared scale lets
 * markLocalMs set a mark's time of day on whichever day lies nearest its log's time.
 */
#include "records/log_names.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>

namespace {
constexpr std::int64_t msPerDay = std::int64_t{24} * 60 * 60 * 1000;
constexpr std::int64_t msPerHour = std::int64_t{60} * 60 * 1000;
} // namespace

std::optional<NamedHour> hourOfLogName(std::string_view path)
{
    // With no slash, rfind's npos + 1 wraps to 0, and the whole path is the name.
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (!name.starts_with("log_") || !name.ends_with(".log"))
        return std::nullopt;
    // Drops the log_ prefix and the .log suffix; these cannot overlap, so a name that passes the
    // check above is at least 8 characters.
    name = name.substr(4, name.size() - 8);
    std::array<int, 4> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // The first three numbers end at an underscore and the last at the end of the name, so an
        // extra underscore leaves a non-digit in the hour and the name is refused. Leading zeros
        // pass: log_2024_03_07_09.log names the same hour as log_2024_3_7_9.log.
        const std::size_t end = i + 1 < numbers.size() ? name.find('_') : name.size();
        const std::string_view digits = name.substr(0, end);
        // Digits alone, few enough for an int.
        if (digits.empty() || digits.size() > 6 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        (void)std::from_chars(digits.data(), digits.data() + digits.size(), numbers[i]);
        name.remove_prefix(end == std::string_view::npos ? name.size() : std::min(name.size(), end + 1));
    }
    const NamedHour hour{numbers[0], numbers[1], numbers[2], numbers[3]};
    // The day is checked only against 31, not against its month, and the year is not checked.
    if (hour.month < 1 || hour.month > 12 || hour.day < 1 || hour.day > 31 || hour.hour > 23)
        return std::nullopt;
    return hour;
}

std::vector<std::string_view> inTimeOrder(const std::vector<std::string_view>& paths)
{
    std::vector<std::pair<NamedHour, std::string_view>> named;
    std::vector<std::string_view> others;
    for (const std::string_view path : paths) {
        if (const std::optional<NamedHour> hour = hourOfLogName(path))
            named.emplace_back(*hour, path);
        else
            others.push_back(path);
    }
    // The sort is stable, so files that name the same hour keep the order given.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string_view> ordered;
    for (const auto& [hour, path] : named)
        ordered.push_back(path);
    ordered.insert(ordered.end(), others.begin(), others.end());
    return ordered;
}

std::int64_t namedHourMs(const NamedHour& hour)
{
    // Example: 1970-01-02 at hour 9 gives 1 * 86400000 + 9 * 3600000 = 118800000.
    return daysFromCivil(hour.year, hour.month, hour.day) * msPerDay + hour.hour * msPerHour;
}

std::int64_t localMsOf(std::uint32_t seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // When the time cannot be converted, the UTC milliseconds stand in, on the same day count with
    // no zone shift.
    if (localtime_r(&t, &local) == nullptr)
        return std::int64_t{seconds} * 1000;
    return daysFromCivil(std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday) * msPerDay +
           ((std::int64_t{local.tm_hour} * 60 + local.tm_min) * 60 + local.tm_sec) * 1000;
}

std::vector<std::string> logsOfDay(const std::string& folder, int year, int month, int day)
{
    std::vector<std::pair<int, std::string>> found;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return {};
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    while (const dirent* entry = ::readdir(directory)) {
        const std::optional<NamedHour> hour = hourOfLogName(entry->d_name);
        if (!hour || hour->year != year || hour->month != month || hour->day != day)
            continue;
        std::string path = base + entry->d_name;
        // Only regular files are logs (a link to one counts); a pipe named like one is left out.
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            found.emplace_back(hour->hour, std::move(path));
    }
    ::closedir(directory);
    // Pairs sort by hour, then by path where two files name the same hour.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [hour, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

std::int64_t markLocalMs(std::int64_t logMs, std::int32_t timeOfDayMs)
{
    // Floor division, so a time before 1970 still falls on its own day: -1 ms gives day -1.
    const std::int64_t day = (logMs >= 0 ? logMs : logMs - (msPerDay - 1)) / msPerDay;
    // Tries the mark's time on the day before logMs's day, on that day and on the day after, and
    // keeps the nearest; a tie keeps the earlier day. Example: logMs on day 10 at 23:00 with a
    // mark at 00:00:30 gives day 11, one hour later, rather than day 10, 23 hours earlier.
    std::int64_t best = (day - 1) * msPerDay + timeOfDayMs;
    for (const std::int64_t candidate : {day * msPerDay + timeOfDayMs, (day + 1) * msPerDay + timeOfDayMs})
        if (std::llabs(candidate - logMs) < std::llabs(best - logMs))
            best = candidate;
    return best;
}

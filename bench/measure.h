#pragma once

// What the benches measure with: wall time in milliseconds, sorted samples, the process's memory.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

inline double millisecondsOf(const std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Samples of one measure; at(0.5) is the median.
struct Times {
    std::vector<double> all;
    [[nodiscard]] double at(double fraction)
    {
        if (all.empty())
            return 0;
        std::sort(all.begin(), all.end());
        return all[static_cast<std::size_t>(static_cast<double>(all.size() - 1) * fraction)];
    }
    [[nodiscard]] double max() const { return all.empty() ? 0 : *std::max_element(all.begin(), all.end()); }
};

// A kilobyte figure of /proc/self/status: "VmRSS:" (resident now), "VmHWM:" (its peak).
inline long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::char_traits<char>::length(field));
    return 0;
}

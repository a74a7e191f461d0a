/*
 * Keeps one absolute deadline on the monotonic clock in 100-ns units: setMs fixes it, remaining
 * and remainingMs read what is left, clamped at zero, and wait sleeps it off in nanosleep pieces
 * of at most one hour.
 */
#include "comm/hmtimer.h"

#include <cerrno>
#include <ctime>

std::int64_t DeadlineTimer::now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

void DeadlineTimer::setMs(std::int64_t ms) { deadline_ = now() + ms * unitsPerMs; }

std::int64_t DeadlineTimer::remaining() const
{
    const std::int64_t left = deadline_ - now();
    return left > 0 ? left : 0;
}

std::int64_t DeadlineTimer::remainingMs() const { return (remaining() + unitsPerMs / 2) / unitsPerMs; }

namespace {

void sleepMs(std::int64_t ms)
{
    timespec request{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)};
    timespec left{};
    // An interrupted sleep resumes with the time nanosleep reports left, so a signal never
    // shortens it.
    while (nanosleep(&request, &left) != 0 && errno == EINTR)
        request = left;
}

} // namespace

void DeadlineTimer::wait() const
{
    constexpr std::int64_t oneHourMs = 3'600'000;
    std::int64_t ms = remainingMs();
    while (ms > oneHourMs) {
        sleepMs(oneHourMs);
        ms -= oneHourMs;
    }
    if (ms > 0)
        sleepMs(ms);
}

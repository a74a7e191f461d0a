#pragma once

#include <cstdint>

// One absolute deadline on the monotonic clock, counted in 100-ns units.
// Monotonic so that a change of the wall clock never stretches or cuts a time-out.
class DeadlineTimer {
public:
    static constexpr std::int64_t unitsPerMs = 10000;

    DeadlineTimer() = default;

    // Current monotonic time in 100-ns units.
    [[nodiscard]] static std::int64_t now();

    // Deadline = now + ms.
    void setMs(std::int64_t ms);

    // Time left until the deadline in 100-ns units, clamped at 0.
    [[nodiscard]] std::int64_t remaining() const;

    // Time left in whole milliseconds, rounding half up.
    [[nodiscard]] std::int64_t remainingMs() const;

    [[nodiscard]] bool expired() const { return remaining() == 0; }

    // Sleep until the deadline (in pieces of at most one hour).
    void wait() const;

private:
    std::int64_t deadline_ = 0;
};

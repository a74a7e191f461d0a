#include "platform/control_model.h"

#include <algorithm>

void ProgressState::setRange(int newLow, int newHigh)
{
    low = newLow;
    high = newHigh;
    setPosition(position);
}

void ProgressState::setPosition(int newPosition) { position = std::clamp(newPosition, low, std::max(low, high)); }

void UpDownState::setRange(int newLow, int newHigh)
{
    low = newLow;
    high = newHigh;
    position = std::clamp(position, std::min(low, high), std::max(low, high));
}

int UpDownState::step(std::optional<int> shown, int steps)
{
    const long long direction = high >= low ? steps : -static_cast<long long>(steps);
    // Counted wide: a press at the edge of int must land on the range, not wrap round.
    const long long next = static_cast<long long>(shown.value_or(position)) + direction;
    position = static_cast<int>(std::clamp<long long>(next, std::min(low, high), std::max(low, high)));
    return position;
}

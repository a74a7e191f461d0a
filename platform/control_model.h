#pragma once

#include <optional>

// The state of dialog controls that both platforms keep themselves rather than leave to a
// widget, with the rules the procedures rely on. Qt-free: platform/qt keeps it beside its
// widgets, platform/headless as the whole control.

// A progress bar's range, step and position. The position stays in the range; an empty range
// (top not above the bottom) holds the bottom. What a step past the top does is each
// platform's own (stepProgress).
struct ProgressState {
    int low = 0;
    int high = 100;
    int position = 0;
    int step = 10;

    // Keeps the position, brought into the new range.
    void setRange(int newLow, int newHigh);
    void setPosition(int newPosition);
};

// An up-down control's range and the value its arrows last gave its buddy field. The range may
// be given high to low: the up arrow then counts down, as the field's numbers run the other way.
struct UpDownState {
    int low = 0;
    int high = 100;
    int position = 0;

    // Keeps the position, brought into the new range.
    void setRange(int newLow, int newHigh);
    // The arrows pressed `steps` times (negative: down) from the number the buddy shows, or
    // from the last value when it shows none: the new value, kept in the range, becomes the
    // position.
    int step(std::optional<int> shown, int steps);
};

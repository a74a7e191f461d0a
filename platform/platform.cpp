/*
 * Free helpers shared by both platform implementations: the answer Esc gives a message box, a
 * periodic timer's next due time, the reading of an unsigned dialog field, and the splitting of a
 * date picker's display format into fields and literals.
 */
#include "platform/platform.h"

#include <algorithm>

Answer escapeAnswer(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::okCancel:
        return Answer::cancel;
    case MessageButtons::yesNo:
        return Answer::no;
    case MessageButtons::yesNoCancel:
        return Answer::cancel;
    case MessageButtons::ok:
        break;
    }
    return Answer::ok;
}

std::int64_t nextTickDue(std::int64_t dueMs, int periodMs, std::int64_t nowMs)
{
    // A period below 1 ms counts as 1, so the schedule always moves forward and the division below
    // never divides by zero.
    const std::int64_t period = std::max(periodMs, 1);
    const std::int64_t next = dueMs + period;
    if (next > nowMs)
        return next;
    // Missed times are dropped, not made up: one late tick stands for all of them.
    return dueMs + ((nowMs - dueMs) / period + 1) * period;
}

unsigned parseUnsignedField(const std::string& text, bool* ok)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    unsigned long long value = 0;
    bool anyDigit = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        anyDigit = true;
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        // Checked after every digit, so the value cannot wrap; a number past the limit clears
        // anyDigit, giving 0 with ok false.
        if (value > 0xFFFFFFFFULL) {
            anyDigit = false;
            break;
        }
    }
    if (ok != nullptr)
        *ok = anyDigit;
    return anyDigit ? static_cast<unsigned>(value) : 0U;
}

std::vector<DateFormatPart> parseDateFormat(std::string_view format)
{
    std::vector<DateFormatPart> parts;
    const auto addLiteral = [&parts](char c) {
        // A new literal part starts only after a field part, so consecutive literal characters
        // join one part.
        if (parts.empty() || parts.back().field != 0)
            parts.push_back({});
        parts.back().literal += c;
    };
    std::size_t at = 0;
    while (at < format.size()) {
        const char c = format[at];
        if (c == 'y' || c == 'M' || c == 'd') {
            int run = 0;
            while (at < format.size() && format[at] == c) {
                ++run;
                ++at;
            }
            parts.push_back({c, run, {}});
            continue;
        }
        if (c != '\'') {
            addLiteral(c);
            ++at;
            continue;
        }
        ++at;
        if (at < format.size() && format[at] == '\'') { // '' outside quotes: one quote
            addLiteral('\'');
            ++at;
            continue;
        }
        // Inside quotes every character up to the closing quote is literal, '' gives one quote,
        // and an unclosed quote runs to the end of the format.
        while (at < format.size()) {
            if (format[at] == '\'') {
                if (at + 1 < format.size() && format[at + 1] == '\'') {
                    addLiteral('\'');
                    at += 2;
                    continue;
                }
                ++at;
                break;
            }
            addLiteral(format[at++]);
        }
    }
    return parts;
}

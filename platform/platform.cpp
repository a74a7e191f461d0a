#include "platform.h"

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
        if (value > 0xFFFFFFFFULL) {
            anyDigit = false;
            break;
        }
    }
    if (ok != nullptr)
        *ok = anyDigit;
    return anyDigit ? static_cast<unsigned>(value) : 0U;
}

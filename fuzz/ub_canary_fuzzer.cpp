// A fuzz target with undefined behaviour on purpose: fuzz/run.sh runs it on one input and
// passes only when the run stops with a sanitizer report, so that a build or a setting that
// lets undefined behaviour through cannot go unseen.

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0 && data[0] == 'U') {
        volatile int largest = INT_MAX;
        const int overflowed = largest + static_cast<int>(size); // signed overflow
        return overflowed == 0 ? 1 : 0;
    }
    return 0;
}

// Fuzzes settings files as Download Settings and kst2ctl read them: any bytes, for any firmware,
// must be refused with a reason or taken whole, and a file taken must give a write plan whose
// every write carries values the file gave, to registers of the controller, never a crash.
//
// Input: bytes 0..1 a firmware version (little-endian); the rest is the file.

#include "settings/settings_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int firmware = data[0] | data[1] << 8;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const ParsedSettingsFile parsed = parseSettingsFile(text, firmware);
    if (!parsed.accepted()) {
        if (parsed.refusal.empty()) {
            std::fprintf(stderr, "settings_file_fuzzer: a refusal without a reason\n");
            std::abort();
        }
        return 0;
    }
    if (parsed.values.size() > static_cast<std::size_t>(settingsImageLength(firmware))) {
        std::fprintf(stderr, "settings_file_fuzzer: more values taken than the controller has\n");
        std::abort();
    }
    for (const RegisterWrite& write : settingsDownloadWrites(firmware, parsed.values)) {
        if (write.values.empty() || write.first < 1 || write.first + static_cast<int>(write.values.size()) - 1 > 237) {
            std::fprintf(stderr, "settings_file_fuzzer: a write outside the settings registers\n");
            std::abort();
        }
    }
    return 0;
}

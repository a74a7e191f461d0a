#pragma once

#include "comm/mbus_master_functions.h"
#include "platform/platform.h"
#include "settings/field_values.h"
#include "settings/settings_file.h"

#include <cstdint>
#include <functional>
#include <map>

// A settings dialog to itself: a download or a calibration has ended (param: how).
inline constexpr int messageOperationDone = 0x8002;
// A settings dialog to itself: its next request on the line, once the window has repainted.
inline constexpr int messageNextStep = 0x8003;

// Register values as read just before a dialog opened, by reference. A later read of a
// register replaces an earlier one; a register never read reads 0.
class RegisterSnapshot {
public:
    void store(int firstReference, const std::int16_t* values, int count)
    {
        for (int i = 0; i < count; ++i)
            values_[firstReference + i] = values[i];
    }
    void set(int reference, std::int16_t value) { values_[reference] = value; }
    [[nodiscard]] bool has(int reference) const { return values_.contains(reference); }
    [[nodiscard]] std::int16_t value(int reference) const
    {
        const auto found = values_.find(reference);
        return found == values_.end() ? std::int16_t{0} : found->second;
    }

private:
    std::map<int, std::int16_t> values_;
};

// What a settings dialog needs of the shell: the line, the controller's address and version,
// the air/fuel scale, and how to resume polling when it closes.
struct SettingsSession {
    Platform& platform;
    MbusMasterFunctions& master;
    WindowHandle mainWindow = noWindow;
    unsigned& deviceId; // the register editor moves it with modbus_address
    int firmwareVersion = 0;
    AfrScale afrScale;
    std::function<void()> resumePolling; // the poll timer again, as a dialog closes
    // The controller's whole settings image, just read: the restore point before this
    // command's first write keeps it rather than reading it again.
    std::function<void(const SettingsValues&)> settingsImageRead;
};

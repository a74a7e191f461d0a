#pragma once

#include "platform/resources.h"

#include <vector>

// The templates of the settings dialogs: pressure, O2 sensor, governor, schedule and the
// register editor.
[[nodiscard]] std::vector<DialogTemplate> settingsDialogTemplates();

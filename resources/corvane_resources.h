#pragma once

#include "resources.h"

// Corvane's menu, dialog templates and icon.
[[nodiscard]] const ResourceTable& corvaneResources();

// Resource ids.
inline constexpr int mainMenuId = 104;
inline constexpr int mainIconId = 105;
inline constexpr int commPortDialogId = 108;
inline constexpr int connectingDialogId = 110;
inline constexpr int passwordDialogId = 112;

// Controls of the connecting dialog.
inline constexpr int connectingProgressId = 1017;

#pragma once

#include "platform/resources.h"

// Corvane's menu, dialog templates and icon.
[[nodiscard]] const ResourceTable& corvaneResources();

// Resource ids.
inline constexpr int mainMenuId = 104;
inline constexpr int mainIconId = 105;
inline constexpr int commPortDialogId = 108;
inline constexpr int playbackDialogId = 109;
inline constexpr int connectingDialogId = 110;
inline constexpr int passwordDialogId = 112;
inline constexpr int portConfigDialogId = 140;
inline constexpr int lineMonitorDialogId = 143;
inline constexpr int addMarkDialogId = 144;

// Controls of the connecting dialog.
inline constexpr int connectingProgressId = 1017;

// Controls of the password dialog.
inline constexpr int passwordEditId = 1022;

// Controls of the comm-port selection.
inline constexpr int commPortNumberId = 1005;
inline constexpr int commPortDeviceIdId = 1016;
// The ports found beside the port number: the list, the choice, Test and its answer, Refresh.
inline constexpr int commPortListId = 1301;
inline constexpr int commPortChosenId = 1302;
inline constexpr int commPortTestId = 1303;
inline constexpr int commPortTestResultId = 1304;
inline constexpr int commPortRefreshId = 1305;

// Controls of the port-configuration dialog.
inline constexpr int portConfigPortNameId = 1101;
inline constexpr int portConfigBaudId = 1102;
inline constexpr int portConfigDataBitsId = 1103;
inline constexpr int portConfigParityId = 1104;
inline constexpr int portConfigStopBitsId = 1105;
inline constexpr int portConfigFlowControlId = 1106;

// Controls of the playback dialog.
inline constexpr int playbackTrackbarId = 1008;
inline constexpr int playbackDateId = 1009;
inline constexpr int playbackPathId = 1010;
inline constexpr int playbackOpenFileId = 1011;
inline constexpr int playbackPlayId = 1026;
inline constexpr int playbackBackwardId = 1027;
inline constexpr int playbackPauseId = 1028;
inline constexpr int playbackStopId = 1029;
inline constexpr int playbackForwardId = 1030;
inline constexpr int playbackGoToTimeId = 1031;
inline constexpr int playbackGoToId = 1032;
inline constexpr int playbackSpeedId = 1033;
inline constexpr int playbackOpenDayId = 1034;
inline constexpr int playbackExportFromId = 1035;
inline constexpr int playbackExportToId = 1036;
inline constexpr int playbackExportCsvId = 1037;
inline constexpr int playbackExportPngId = 1038;

// Line Monitor: the frames, the counters, and its buttons (Close is commandCancel).
inline constexpr int lineMonitorListId = 1201;
inline constexpr int lineMonitorCountersId = 1202;
inline constexpr int lineMonitorPauseId = 1203;
inline constexpr int lineMonitorClearId = 1204;
inline constexpr int lineMonitorSaveId = 1205;

// Add Mark: when, and the text typed.
inline constexpr int addMarkTimeId = 1211;
inline constexpr int addMarkTextId = 1212;
inline constexpr int addMarkTextLimit = 200;

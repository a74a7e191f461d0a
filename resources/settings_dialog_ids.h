#pragma once

#include "platform/platform.h"

// Templates and control ids of the settings dialogs.

// Shared by the pressure, O2, governor and schedule dialogs: Change is the default button (id 1),
// Close is id 2.
inline constexpr int settingsSaveCloseId = 3; // save command, then close
inline constexpr int settingsStatusId = 1034; // outcome of the last write

// "Pressure Settings"
inline constexpr int pressureDialogId = 120;
inline constexpr int pressureDefaultId = 1005;
inline constexpr int pressureMaximumId = 1006;
inline constexpr int pressureMinimumId = 1011;
inline constexpr int pressureProportionalId = 1002;
inline constexpr int pressureIntegralId = 1003;
inline constexpr int pressureAltStartId = 1004;
inline constexpr int pressureDitherAmplitudeId = 1082;
inline constexpr int pressureDitherPeriodId = 1007;
inline constexpr int pressureDitherEnabledId = 1012;

// The O2 sensor settings (titled with two blanks)
inline constexpr int o2SettingsDialogId = 121;
inline constexpr int o2SetPointId = 1007;
inline constexpr int o2IntegralGainId = 1001;
inline constexpr int o2WarmUpTimerId = 1008;
inline constexpr int o2CalibrationTimerId = 1009;
inline constexpr int o2DitherAmplitudeId = 1010;
inline constexpr int o2DitherPeriodId = 1002;
inline constexpr int o2DitherEnabledId = 1011;

// "Governor Settings": its own status line; fields in field order (4 and 7 hidden).
inline constexpr int governorDialogId = 114;
inline constexpr int governorStatusId = 1062;
inline constexpr int governorFieldIds[18] = {1031, 1032, 1033, 1034, 1049, 1036, 1038, 1042, 1074,
                                             1040, 1046, 1051, 1052, 1048, 1054, 1056, 1058, 1060};
inline constexpr int governorSpeedGainUpDownId = 1075; // on field 8, Speed Gain (ADC)
inline constexpr int governorIcSpeedGainId = 1076;

// "Dynamic O2 Sensor Set Point Schedule": point i (0..9) has a pressure field 1054 + 2i and
// an O2 field 1055 + 2i.
inline constexpr int scheduleDialogId = 138;
inline constexpr int scheduleEnableId = 1081;
inline constexpr int schedulePoints = 10;
inline constexpr int schedulePressureId(int point) { return 1054 + 2 * point; }
inline constexpr int scheduleO2Id(int point) { return 1055 + 2 * point; }

// "Calibration Settings", the register editor: Save && Close is id 1, Close id 2.
inline constexpr int registerEditorDialogId = 111;
inline constexpr int editorListId = 1018;
inline constexpr int editorValueId = 1020;
inline constexpr int editorChangeId = 1021;

// "Oxygen Sensor Free Air Calibration": Free Air Cal is id 1, Close id 2.
inline constexpr int freeAirCalDialogId = 122;
inline constexpr int calStatusId = 1069;
inline constexpr int calHeadingId = 1070;
inline constexpr int calProgressId = 1017;

// "Force Digital Inputs": a status box and a value box a row; Change Status is id 1, Close id 2.
inline constexpr int forceInputsDialogId = 119;
inline constexpr int forceRows = 6;
inline constexpr int forceStatusIds[forceRows] = {1056, 1054, 1055, 1058, 1063, 1066};
inline constexpr int forceValueIds[forceRows] = {1059, 1060, 1061, 1062, 1064, 1065};
inline constexpr int forceReleaseAllId = 1057;
// The rows' labels, which also name a row in a refusal.
inline constexpr const char* forceRowLabels[forceRows] = {"Ignition Confirm", "Actuator Power",  "O2 Sensor Ignore",
                                                          "O2 Sensor Heater", "Force O2 Sensor", "Force Actuator"};

// "Traveler Report": Print is id 1, Cancel id 2.
inline constexpr int travelerDialogId = 117;
inline constexpr int travelerModelId = 1076;
inline constexpr int travelerValveSerialId = 1037;
inline constexpr int travelerBoardSerialId = 1041;
inline constexpr int travelerBoardVersionId = 1044;
inline constexpr int travelerHardwareVersionId = 1043;
inline constexpr int travelerPartNumberId = 1038;
inline constexpr int travelerEngineTypeId = 1039;
inline constexpr int travelerCustomerId = 1040;
inline constexpr int travelerTechnicianId = 1042;
inline constexpr int travelerCommentsId = 1046;

// "Upload Settings": Create File is id 1, Close id 2.
inline constexpr int uploadDialogId = 115;
inline constexpr int uploadCreateFileId = commandOk;
inline constexpr int uploadStartId = 3;
inline constexpr int uploadPathId = 1033;
inline constexpr int uploadStatusId = 1034;
inline constexpr int uploadNoteId = 1035; // the technician's words, kept in the file's sidecar
inline constexpr int uploadNoteLimit = 200;

// "Download Settings": Select File is id 1, Close id 2.
inline constexpr int downloadDialogId = 116;
inline constexpr int downloadSelectFileId = commandOk;
inline constexpr int downloadStartId = 3;
inline constexpr int downloadPathId = 1033;
inline constexpr int downloadStatusId = 1036;
inline constexpr int downloadProgressId = 1017;

// "Restore Points": the valve's restore points, newest first; Compare is id 1, Close id 2.
inline constexpr int restorePointsDialogId = 142;
inline constexpr int restoreListId = 1120;
inline constexpr int restoreStatusId = 1121;
inline constexpr int restoreCompareId = commandOk;
inline constexpr int restoreRestoreId = 3;

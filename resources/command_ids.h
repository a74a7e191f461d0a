/*
 * Numbers for the main window's menu commands. The main menu in corvane_resources.cpp gives each
 * item one of them, and a command message carries that number back, so two commands sharing a
 * value could not be told apart.
 */
#pragma once

// Menu command ids of the main window (command messages carry them).
inline constexpr int cmdConnect = 40001;
inline constexpr int cmdDisconnect = 40002;
inline constexpr int cmdCommPort = 40006;
inline constexpr int cmdCommPortProperties = 40007;
inline constexpr int cmdExit = 40009;
// The Log File popup's Enable item is the only menu item built checked.
inline constexpr int cmdLogEnable = 40013;
inline constexpr int cmdLogDisable = 40014;
inline constexpr int cmdPlayback = 40015;
inline constexpr int cmdZoomIn = 40019;
inline constexpr int cmdZoomOut = 40020;
inline constexpr int cmdGovernorSettings = 40021;
inline constexpr int cmdPrintReport = 40026;
inline constexpr int cmdDigitalInputs = 40029;
inline constexpr int cmdPressureSettings = 40031;
inline constexpr int cmdO2SensorSettings = 40032;
inline constexpr int cmdCalibrateValve = 40033;
inline constexpr int cmdUploadSettings = 40034;
inline constexpr int cmdDownloadSettings = 40035;
inline constexpr int cmdO2SensorCal = 40036;
inline constexpr int cmdDynamicSchedule = 40037;
inline constexpr int cmdRestorePoints = 40038;
inline constexpr int cmdReconnectAutomatically = 40039;
inline constexpr int cmdLineMonitor = 40040;
inline constexpr int cmdAddMark = 40041;

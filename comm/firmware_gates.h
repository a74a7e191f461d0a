#pragma once

// Controller software versions (register 28, the version x100) from which a register, a block
// or a reading exists. Each name says what that version brings; code compares
// firmwareVersion >= gate.
namespace firmware {

inline constexpr int statusBlocks = 140;     // 43..54 with speed, 62..63 O2 module, 171..172, governor block 145..171
inline constexpr int calibrationTimer = 400; // 184 cal_timer_start
inline constexpr int pickupSensor = 440;     // 70..71 pickup status, 186 ic_speed_gain, 177..187
inline constexpr int speedSources = 460;     // 68..71 IC and ADC speed
inline constexpr int altStartPressure = 462; // 188..189, the pressure set point in register 20
inline constexpr int speedThreshold = 463;   // 189 speed_threshold
inline constexpr int fineAfrScale = 465;     // AFR values in hundred-thousandths
inline constexpr int o2SetPointAt47 = 466;   // this version alone keeps the O2 set point in register 47
inline constexpr int dynamicSchedule = 600;  // 190..215 the schedule, 73..74 manifold pressure
inline constexpr int dither = 605;           // 101..111 dither and trims, the O2 set point in register 45
inline constexpr int extendedSettings = 720; // 215..237 heater, NOx and table registers

} // namespace firmware

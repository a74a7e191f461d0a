/*
 * Lists the blocks a poll reads, in the order they go on the line: each gives its first register,
 * its count, its firmware range and, last, whether its failure fails the poll. The two mode
 * entries split at firmware::statusBlocks, with ten registers before it and twelve from it on.
 */
#include "shell/poll_blocks.h"

#include "comm/firmware_gates.h"

const std::array<PollBlock, pollBlockCount> pollBlocks{{
    {"measurements", liveRegister::o2Feedback, 10},
    {"firmware version", firmwarePair.first, firmwarePair.count},
    {"mode (old layout)", liveRegister::mode, 10, 0, firmware::statusBlocks},
    {"mode and speed", liveRegister::mode, 12, firmware::statusBlocks},
    {"warm-up timer", liveRegister::warmUpTimer, 4},
    {"set points", liveRegister::o2SetPoint, 10},
    {"governor full scale", liveRegister::governorFullScale, 2, firmware::statusBlocks, 0, false},
    {"O2 module status", liveRegister::o2ModuleStatus, 2, firmware::statusBlocks},
    {"pickup status", liveRegister::pickupStatus, 2, firmware::pickupSensor},
    {"speed sources", liveRegister::icSpeed, 4, firmware::speedSources, 0, false},
    {"manifold pressure", liveRegister::manifoldPressure, 2, firmware::dynamicSchedule, 0, false},
}};

#include "shell/poll_blocks.h"

#include "comm/firmware_gates.h"

const std::array<PollBlock, pollBlockCount> pollBlocks{{
    {"measurements", 12, 10},
    {"firmware version", 28, 2},
    {"mode (old layout)", 43, 10, 0, firmware::statusBlocks},
    {"mode and speed", 43, 12, firmware::statusBlocks},
    {"warm-up timer", 39, 4},
    {"set points", 114, 10},
    {"governor full scale", 171, 2, firmware::statusBlocks, 0, false},
    {"O2 module status", 62, 2, firmware::statusBlocks},
    {"pickup status", 70, 2, firmware::pickupSensor},
    {"speed sources", 68, 4, firmware::speedSources, 0, false},
    {"manifold pressure", 73, 2, firmware::dynamicSchedule, 0, false},
}};

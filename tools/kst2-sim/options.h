#pragma once

#include "tools/kst2-sim/engine_model.h"
#include "tools/kst2-sim/line_faults.h"
#include "tools/kst2-sim/modbus_slave.h"
#include "tools/kst2-sim/sim_controller.h"

#include <optional>
#include <span>
#include <string>

enum class AddressSource {
    factoryDefault, // address 1 unless the state file holds another
    commandLine,    // --device: wins over the state file
};

struct SimOptions {
    int deviceId = 1;
    AddressSource addressSource = AddressSource::factoryDefault;
    int firmware = 720;
    std::string linkPath;
    std::string stateFile;
    EngineProgram engine = EngineProgram::cycle;
    CalibrationOutcome calibration = CalibrationOutcome::succeeds;
    int droppedWritesTo = 0; // 0: every write is kept
    bool trace = false;
    bool baudPacing = false;
    ReplyFaults faults;
    std::optional<ForcedException> forcedException;
    int delayMs = 0;
    int hangupAfter = 0; // replies before the line goes; 0 never
    std::optional<int> replugAfterMs;
};

enum class ParseStatus { run, help, usageError };

struct ParseResult {
    ParseStatus status = ParseStatus::run;
    SimOptions options;
    std::string error; // for usageError
};

// args: the command line without the program name.
[[nodiscard]] ParseResult parseOptions(std::span<const char* const> args);

[[nodiscard]] std::string usageText();

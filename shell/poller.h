#pragma once

#include "comm/mbus_rtu_master_protocol.h"
#include "records/live_values.h"
#include "records/log_record.h"
#include "shell/poll_blocks.h"
#include "shell/shell_state.h"

#include <cstdint>

// What the paint and the log read of the live link. Const all through: they cannot change it.
struct LiveSnapshot {
    const LiveValues& live;
    const SideValues& side;
    const AveragingRings& rings;
    const ControllerAfrScale& scale;
};

// What one poll cycle found.
struct PollResult {
    bool complete = true;             // every block that decides was read
    std::int16_t firmwareVersion = 0; // the version the blocks followed, as last read
};

// A read of the firmware block alone; a failed read leaves the version last read.
struct FirmwareRead {
    ModbusResult result = MB_SUCCESS;
    std::int16_t firmwareVersion = 0;
};

class Poller;

// Playback's way in to the values on display: the record it shows and the averages a page
// leaves standing. Nothing of the line is reachable through it.
class PlaybackFeed {
public:
    // The record's values stand on the display.
    void show(const LogRecord& record);
    void setAverages(double afrAverage, double speedAverage);

private:
    friend class Poller;
    explicit PlaybackFeed(Poller& poller) : poller_(&poller) {}
    Poller* poller_;
};

// The live link's data: the poll registers, the values decoded from them, the averaging rings
// and the controller's air/fuel scale. It reads and decodes; what the window does with the
// outcome is the shell's.
class Poller {
public:
    // The scale lives in the shell's state, where the paint reads it; the poller is its only writer.
    Poller(MbusRtuMasterProtocol& master, ControllerAfrScale& scale);

    // One start-up attempt: the firmware block alone.
    [[nodiscard]] FirmwareRead readFirmwareVersion(unsigned deviceId);
    // The end of start-up: the controller's stoichiometric factor, from afr_factor.
    void readStoichFactor(unsigned deviceId);
    // One poll cycle: every block the firmware has, then the live and side values decoded and
    // the rings fed, whether or not the reads succeeded. `firmwareVersion` is the shell's, which
    // a settings command may have read since the last poll.
    [[nodiscard]] PollResult poll(unsigned deviceId, std::int16_t firmwareVersion);
    // The averaging timer's step.
    void average();

    [[nodiscard]] LiveSnapshot snapshot() const { return {live_, side_, rings_, scale_}; }
    [[nodiscard]] const LiveValues& liveValues() const { return live_; }
    [[nodiscard]] const SideValues& sideValues() const { return side_; }
    [[nodiscard]] const AveragingRings& averages() const { return rings_; }
    [[nodiscard]] const ControllerAfrScale& afrScale() const { return scale_; }

    [[nodiscard]] PlaybackFeed playbackFeed() { return PlaybackFeed(*this); }

private:
    friend class PlaybackFeed;

    [[nodiscard]] ModbusResult readBlock(unsigned deviceId, const PollBlock& block);
    void decode(int firmwareVersion);

    MbusRtuMasterProtocol& master_;
    ControllerAfrScale& scale_;
    PollRegisters registers_;
    LiveValues live_;
    SideValues side_;
    AveragingRings rings_;
};

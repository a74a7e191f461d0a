#pragma once

#include "comm/mbus_master_functions.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The line as the settings commands use it: before the first write of a connection (function 6
// or 16 to one controller) it has a restore point taken. When none could be taken and the
// technician does not go on, that write and every later one of the same command end with
// MB_CANCELLED, nothing sent; the next command asks again. Reads and every write after the
// restore point go to the line untouched, byte for byte. It also counts the settings writes the
// controller took since its last save command: those it loses when it is switched off.
class RestorePointGuard : public MbusMasterFunctions {
public:
    // Takes the restore point before the first write, for the command named, of the settings
    // image given (nullptr: it reads its own); true lets the writes go (a restore point kept,
    // or the technician chose to go on without one).
    using TakeRestorePoint =
        std::function<bool(const std::string& trigger, const std::vector<std::int16_t>* settingsImage)>;

    RestorePointGuard(MbusMasterFunctions& line, TakeRestorePoint take);

    // A new connection: its first write takes a restore point of its own.
    void newConnection();
    // A command begins: what a restore point it takes says triggered it.
    void startCommand(std::string trigger);
    // The command has just read the controller's whole settings image: a restore point taken
    // before its first write keeps that rather than reading it again.
    void offerSettingsImage(std::vector<std::int16_t> image) { offered_ = std::move(image); }
    [[nodiscard]] bool restorePointTaken() const { return state_ == State::taken; }
    // Registers the controller took since the last save command it took (a command register,
    // such as the one that starts the calibration, is no setting and does not count).
    [[nodiscard]] int uncommittedWrites() const { return uncommittedWrites_; }
    // The technician chose to leave them: they are not asked about again.
    void forgetUncommittedWrites() { uncommittedWrites_ = 0; }

    [[nodiscard]] bool isOpen() const override { return line_.isOpen(); }
    void close() override { line_.close(); }
    [[nodiscard]] ModbusResult transceive(int slave, int function, const std::uint8_t* request, int requestLength,
                                          std::uint8_t* reply, int replyLength) override;

private:
    enum class State { notYet, taken, refused };

    void countWrite(int function, const std::uint8_t* request);

    MbusMasterFunctions& line_;
    TakeRestorePoint take_;
    State state_ = State::notYet;
    std::string trigger_;
    std::optional<std::vector<std::int16_t>> offered_; // this command's, until its first write
    int uncommittedWrites_ = 0;
};

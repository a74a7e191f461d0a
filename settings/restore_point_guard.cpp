#include "settings/restore_point_guard.h"

#include "comm/register_catalogue.h"

#include <utility>

namespace {

constexpr int writeSingle = 6;
constexpr int writeMultiple = 16;

} // namespace

RestorePointGuard::RestorePointGuard(MbusMasterFunctions& line, TakeRestorePoint take)
    : line_(line), take_(std::move(take))
{}

void RestorePointGuard::newConnection()
{
    state_ = State::notYet;
    offered_.reset();
}

void RestorePointGuard::startCommand(std::string trigger)
{
    trigger_ = std::move(trigger);
    offered_.reset();
    if (state_ == State::refused)
        state_ = State::notYet;
}

ModbusResult RestorePointGuard::transceive(int slave, int function, const std::uint8_t* request, int requestLength,
                                           std::uint8_t* reply, int replyLength)
{
    // A broadcast reaches no controller that could be read back first.
    const bool write = (function == writeSingle || function == writeMultiple) && slave != 0;
    if (write && state_ == State::notYet)
        state_ = take_(trigger_, offered_ ? &*offered_ : nullptr) ? State::taken : State::refused;
    if (write)
        offered_.reset(); // what was read before a write is no longer the controller's image
    if (write && state_ == State::refused)
        return MB_CANCELLED;
    const ModbusResult result = line_.transceive(slave, function, request, requestLength, reply, replyLength);
    if (write && result == MB_SUCCESS)
        countWrite(function, request);
    return result;
}

void RestorePointGuard::countWrite(int function, const std::uint8_t* request)
{
    // The request starts with the wire address, then (function 6) the value.
    const int reference = ((request[0] << 8) | request[1]) + 1;
    const int value = (request[2] << 8) | request[3];
    if (function == writeSingle && reference == saveDataCommandRef && value == saveDataCommitValue)
        uncommittedWrites_ = 0;
    else if (function == writeMultiple)
        uncommittedWrites_ += (request[2] << 8) | request[3]; // the registers the block holds
    else if (reference != saveDataCommandRef && reference != doSensorCalRef)
        ++uncommittedWrites_;
}

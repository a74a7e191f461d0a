#include "tools/kst2-sim/slave_link.h"

#include "comm/modbus_crc.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::array<std::string_view, 2> modeTexts = {"KST", "OUT"};
constexpr std::size_t modeTextLength = 3;
constexpr std::size_t shortestFrame = 4; // address, function, CRC

// True when bytes could be the start of (or all of) a mode text.
[[nodiscard]] bool beginsModeText(std::span<const std::uint8_t> bytes)
{
    const std::size_t n = std::min(bytes.size(), modeTextLength);
    return std::any_of(modeTexts.begin(), modeTexts.end(), [&](std::string_view text) {
        return std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), text.begin(),
                          [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
    });
}

} // namespace

void SlaveLink::receive(std::span<const std::uint8_t> bytes, SimTime at)
{
    if (bytes.empty())
        return;
    if (lastByteAt_ && at - *lastByteAt_ >= interFrameGap)
        endBurst();
    if (!lastByteAt_ && !pending_.empty()) {
        // A burst ended on the first letters of a mode text; a new burst either finishes it
        // (a master writing "KST" a character at a time) or shows it was noise.
        std::vector<std::uint8_t> joined = pending_;
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        if (!beginsModeText(joined)) {
            while (!pending_.empty())
                dropOneByte();
            flushGarbage();
        }
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    arrivals_.insert(arrivals_.end(), bytes.size(), at);
    lastByteAt_ = at;
    parseAsBytesArrive();
}

void SlaveLink::lineIdle(SimTime now)
{
    const auto deadline = idleDeadline();
    if (deadline && now >= *deadline)
        endBurst();
}

std::optional<SimTime> SlaveLink::idleDeadline() const
{
    if (!lastByteAt_ || (pending_.empty() && garbage_.empty()))
        return std::nullopt;
    return *lastByteAt_ + interFrameGap;
}

std::vector<LinkEvent> SlaveLink::takeEvents() { return std::exchange(events_, {}); }

SlaveLink::Candidate SlaveLink::candidateAt(std::size_t offset) const
{
    const std::size_t n = pending_.size() - offset;
    if (n < 2)
        return {Completeness::needMore, 0};
    const std::uint8_t function = pending_[offset + 1];
    std::size_t length = 0;
    if (function == 3 || function == 6) {
        length = 8; // address, function, reference, count or value, CRC
    } else if (function == 16) {
        if (n < 7)
            return {Completeness::needMore, 0};
        length = 9 + pending_[offset + 6]; // ... count, byte count, values, CRC
    } else {
        return {Completeness::undecidable, 0};
    }
    return {n >= length ? Completeness::complete : Completeness::needMore, length};
}

bool SlaveLink::crcMatches(std::size_t offset, std::size_t length) const
{
    if (length < shortestFrame || offset + length > pending_.size())
        return false;
    const std::uint16_t crc = modbusCrc16(pending_.data() + offset, length - 2);
    // The low-order byte of the CRC comes first.
    return pending_[offset + length - 2] == (crc & 0xFF) && pending_[offset + length - 1] == (crc >> 8);
}

void SlaveLink::parseAsBytesArrive()
{
    while (!pending_.empty()) {
        if (pending_.size() > longestRequest) {
            dropOneByte(); // no request is this long: a stream of noise
            continue;
        }
        const Candidate candidate = candidateAt(0);
        if (candidate.completeness != Completeness::complete)
            return; // the rest of the frame, or the pause, decides
        if (crcMatches(0, candidate.length)) {
            flushGarbage();
            emit(LinkEventKind::request, candidate.length);
        } else {
            dropOneByte();
        }
    }
}

void SlaveLink::endBurst()
{
    while (!pending_.empty()) {
        const Candidate candidate = candidateAt(0);
        if (candidate.completeness == Completeness::complete && crcMatches(0, candidate.length)) {
            flushGarbage();
            emit(LinkEventKind::request, candidate.length);
        } else if (crcMatches(0, pending_.size())) {
            flushGarbage(); // one whole frame of a function length cannot tell
            emit(LinkEventKind::request, pending_.size());
        } else if (pending_.size() >= modeTextLength && beginsModeText(pending_)) {
            flushGarbage();
            emit(LinkEventKind::modeText, modeTextLength);
        } else if (pending_.size() < modeTextLength && beginsModeText(pending_)) {
            break; // kept: the next burst may finish the text
        } else {
            dropOneByte();
        }
    }
    flushGarbage();
    lastByteAt_.reset();
}

void SlaveLink::emit(LinkEventKind kind, std::size_t length)
{
    const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(length);
    events_.push_back({kind, std::vector<std::uint8_t>(pending_.begin(), end), arrivals_.front()});
    pending_.erase(pending_.begin(), end);
    arrivals_.erase(arrivals_.begin(), arrivals_.begin() + static_cast<std::ptrdiff_t>(length));
}

void SlaveLink::dropOneByte()
{
    if (garbage_.empty())
        garbageAt_ = arrivals_.front();
    garbage_.push_back(pending_.front());
    pending_.erase(pending_.begin());
    arrivals_.erase(arrivals_.begin());
}

void SlaveLink::flushGarbage()
{
    if (garbage_.empty())
        return;
    events_.push_back({LinkEventKind::garbage, std::exchange(garbage_, {}), garbageAt_});
}

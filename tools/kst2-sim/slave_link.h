#pragma once

#include "tools/kst2-sim/sim_controller.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The slave's side of the line, without I/O: bytes go in with the moment they were read,
// whole request frames, mode texts and garbage come out.
//
// Requests of functions 3 and 6 are 8 bytes and those of function 16 are 9 plus their byte
// count, so a frame ends as soon as its length is complete. A candidate whose CRC is wrong is
// given up one byte at a time until a good frame lines up again. Whatever cannot be decided
// by length (another function, a mode text, noise) ends with a pause of the line: a burst
// that is one good frame becomes a request (its function is judged by the slave), "KST" and
// "OUT" between frames are mode texts, anything else is garbage.

enum class LinkEventKind { request, modeText, garbage };

struct LinkEvent {
    LinkEventKind kind;
    std::vector<std::uint8_t> bytes; // a request still carries its CRC
    SimTime firstByteAt;
};

class SlaveLink {
public:
    // 3.5 character times at 9600 baud, 11 bits a character, rounded up. Between the bytes of
    // one write a pseudo-terminal leaves no pause at all, so this only needs to stay below the
    // 5 ms the master waits after a mode text.
    static constexpr std::chrono::microseconds interFrameGap{4000};

    // Longest request a master can send: function 16 with a byte count of 255.
    static constexpr std::size_t longestRequest = 9 + 255;

    // Bytes read from the line at this moment.
    void receive(std::span<const std::uint8_t> bytes, SimTime at);

    // Call when idleDeadline has passed: the pause ends the burst that is pending.
    void lineIdle(SimTime now);

    // When the line will have been quiet long enough to end the pending burst.
    [[nodiscard]] std::optional<SimTime> idleDeadline() const;

    [[nodiscard]] std::vector<LinkEvent> takeEvents();

private:
    enum class Completeness { needMore, complete, undecidable };
    struct Candidate {
        Completeness completeness;
        std::size_t length;
    };

    [[nodiscard]] Candidate candidateAt(std::size_t offset) const;
    [[nodiscard]] bool crcMatches(std::size_t offset, std::size_t length) const;
    void parseAsBytesArrive();
    void endBurst();
    void emit(LinkEventKind kind, std::size_t length);
    void dropOneByte();
    void flushGarbage();

    std::vector<std::uint8_t> pending_;
    std::vector<SimTime> arrivals_; // one per pending byte
    std::vector<std::uint8_t> garbage_;
    SimTime garbageAt_{};
    std::optional<SimTime> lastByteAt_;
    std::vector<LinkEvent> events_;
};

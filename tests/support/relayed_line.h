#pragma once

#include "tests/support/pseudo_terminal.h"

#include <atomic>
#include <string>
#include <thread>

// A serial line between two programs that each open a device path: two pseudo-terminals whose
// master sides are joined, byte for byte in both directions, as a null-modem cable joins two
// ports. Each side keeps its keeper, so either program may close and reopen its end.
class RelayedLine {
public:
    RelayedLine();
    ~RelayedLine();
    RelayedLine(const RelayedLine&) = delete;
    RelayedLine& operator=(const RelayedLine&) = delete;

    // The end the code under test opens, and the end the other program opens.
    [[nodiscard]] const std::string& nearPath() const { return near_.slavePath(); }
    [[nodiscard]] const std::string& farPath() const { return far_.slavePath(); }

private:
    void relay();

    PseudoTerminal near_;
    PseudoTerminal far_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

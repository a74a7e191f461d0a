#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProcessOutput {
    int exitCode = -1; // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program to its end and collects what it printed.
[[nodiscard]] ProcessOutput runProcess(const std::vector<std::string>& argv);

// A program left running in the background (a simulator), with its stdout read line by line.
class BackgroundProcess {
public:
    // stderrPath: where its stderr goes (empty: shared with ours).
    explicit BackgroundProcess(const std::vector<std::string>& argv, const std::string& stderrPath = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // The next line of its stdout, without the line end; empty on time-out or end of output.
    [[nodiscard]] std::string readLine(int timeoutMs = 5000);
    // Sends the signal and waits for the end; returns the exit code as in ProcessOutput.
    int stop(int signal);
    // As stop, but a program that has not ended within limitMs is killed, and the answer is
    // empty: a shutdown that hangs fails the test instead of holding it.
    std::optional<int> stopWithin(int signal, int limitMs);
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::string buffered_;
};

// Runs attempt where the device at path exists but may not be opened (EACCES), as for a user
// outside the dialout group: the file's permissions are taken away for the call, and as root
// (which opens anything) it runs in a child without the right to override them. Returns
// attempt's result (0..255 from a child, -1 when the rights could not be dropped).
[[nodiscard]] int withOpenDenied(const std::string& path, const std::function<int()>& attempt);

// A program's output taken apart into its lines, without their line ends.
[[nodiscard]] std::vector<std::string> linesOf(const std::string& text);

/*
 * Starts helper programs for tests with fork and execv. runProcess waits for a program to end and
 * returns both of its outputs. BackgroundProcess leaves a program running and reads its stdout
 * from a pipe, line by line. withOpenDenied runs a call while a file's permission bits are zero.
 * Argument pointers are built before each fork, and exitCodeOf turns each wait status into one
 * code.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// The argument list for execv, made before the fork: a child of a process with threads (a relayed
// line's) may not allocate, as another thread may have held the allocator's lock at the fork.
std::vector<char*> argumentsOf(const std::vector<std::string>& argv)
{
    // The pointers point into argv's own strings, so argv must outlive the execv. The trailing
    // nullptr ends the list, as execv requires.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

[[noreturn]] void execute(std::vector<char*>& args)
{
    // execv returns only when it fails. The child then exits with 127 through _exit, which skips
    // the atexit handlers and stdio buffers copied from the parent.
    execv(args[0], args.data());
    _exit(127);
}

std::string drain(int fd)
{
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    // Reads to end of file and retries reads a signal interrupted. Any other error ends the text
    // with what was read so far.
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

} // namespace

ProcessOutput runProcess(const std::vector<std::string>& argv)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe");
    std::vector<char*> args = argumentsOf(argv);
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child the pipes' write ends become stdout and stderr, and the read ends are
        // closed so only the parent reads.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        execute(args);
    }
    // The parent must close its write ends. While a writer is open, drain would never see end of
    // file.
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessOutput output;
    // The outputs are small; stderr is read after stdout reaches its end.
    output.out = drain(outPipe[0]);
    output.err = drain(errPipe[0]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    // Waits again whenever a signal interrupts waitpid, then turns the status into exitCode.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    output.exitCode = exitCodeOf(status);
    return output;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::string& stderrPath)
{
    int outPipe[2];
    if (pipe(outPipe) != 0)
        throw std::runtime_error("pipe");
    std::vector<char*> args = argumentsOf(argv);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        close(outPipe[0]);
        // With a path, stderr goes to that file, truncated first. If the file cannot be opened,
        // stderr stays shared. O_CLOEXEC closes the extra descriptor at execv and leaves the dup2
        // copy.
        if (!stderrPath.empty()) {
            const int errFd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (errFd >= 0)
                dup2(errFd, STDERR_FILENO);
        }
        execute(args);
    }
    close(outPipe[1]);
    // The read end stays open for readLine; the destructor closes it.
    stdoutFd_ = outPipe[0];
}

BackgroundProcess::~BackgroundProcess()
{
    // A program still running is killed and reaped, so none outlives its object.
    if (pid_ > 0)
        stop(SIGKILL);
    if (stdoutFd_ >= 0)
        close(stdoutFd_);
}

std::string BackgroundProcess::readLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A complete line already buffered is returned without polling. Bytes after its newline
        // stay for the next call.
        if (const std::size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        // The time left is worked out again each round, so the timeout covers the whole line
        // rather than each read. If the time is used up, poll times out or fails, or read gets end
        // of file, the answer is empty. Any partial line stays buffered.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{stdoutFd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char chunk[512];
        const ssize_t got = read(stdoutFd_, chunk, sizeof chunk);
        if (got <= 0)
            return {};
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

int BackgroundProcess::stop(int signal)
{
    if (pid_ <= 0)
        return -1;
    // Blocks until the program ends. pid_ is then -1, so a later stop returns -1 and the
    // destructor does nothing.
    kill(pid_, signal);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return exitCodeOf(status);
}

std::optional<int> BackgroundProcess::stopWithin(int signal, int limitMs)
{
    if (pid_ <= 0)
        return std::nullopt;
    kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int status = 0;
    for (;;) {
        // Checks with WNOHANG every 10 ms. Past the deadline, stop(SIGKILL) kills and reaps the
        // program and the answer is empty.
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_)
            break;
        if (ended < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() > deadline) {
            stop(SIGKILL);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return exitCodeOf(status);
}

namespace {

// Root opens any file whatever its mode: these capabilities are what let it. Dropped from the
// bounding set too, so that a program started from here does not get them back.
bool dropFileAccessOverride()
{
    // Dropping a capability from the bounding set keeps an execv'd program from getting it back.
    constexpr int overrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    for (const int capability : overrides)
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int capability : overrides) {
        // A capability sits in one of two 32-bit words: bit capability % 32 of word capability /
        // 32. E.g. CAP_DAC_OVERRIDE (1) is bit 1 of word 0.
        const auto bit = 1U << (capability % 32);
        data[capability / 32].effective &= ~bit;
        data[capability / 32].permitted &= ~bit;
        data[capability / 32].inheritable &= ~bit;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

int withOpenDenied(const std::string& path, const std::function<int()>& attempt)
{
    struct stat before {};
    // Saves the mode, then sets it to 0. If either step fails, the result is -1 and attempt never
    // runs.
    if (stat(path.c_str(), &before) != 0 || chmod(path.c_str(), 0) != 0)
        return -1;
    int result = -1;
    // A non-root caller is already refused by the mode alone, so attempt runs in this process and
    // its full result comes back.
    if (geteuid() != 0) {
        result = attempt();
    } else if (const pid_t child = fork(); child == 0) {
        // As root, attempt runs in a child that first drops the overrides. Only the low 8 bits
        // reach the parent, and 255 is read as "could not drop", so an attempt returning 255 also
        // shows up as -1.
        _exit(dropFileAccessOverride() ? attempt() & 0xFF : 255);
    } else if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        const int code = exitCodeOf(status);
        result = code == 255 ? -1 : code;
    }
    (void)chmod(path.c_str(), before.st_mode & 07777);
    return result;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Splits on '\n' and keeps a last line that has no line end. Empty text gives no lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

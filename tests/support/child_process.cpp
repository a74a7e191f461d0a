#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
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

[[noreturn]] void execute(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

std::string drain(int fd)
{
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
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
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        execute(argv);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessOutput output;
    // The outputs are small; stderr is read after stdout reaches its end.
    output.out = drain(outPipe[0]);
    output.err = drain(errPipe[0]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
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
    pid_ = fork();
    if (pid_ == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        close(outPipe[0]);
        if (!stderrPath.empty()) {
            const int errFd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (errFd >= 0)
                dup2(errFd, STDERR_FILENO);
        }
        execute(argv);
    }
    close(outPipe[1]);
    stdoutFd_ = outPipe[0];
}

BackgroundProcess::~BackgroundProcess()
{
    if (pid_ > 0)
        stop(SIGKILL);
    if (stdoutFd_ >= 0)
        close(stdoutFd_);
}

std::string BackgroundProcess::readLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const std::size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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

int withOpenDenied(const std::string& path, const std::function<int()>& attempt)
{
    if (geteuid() != 0) {
        struct stat before {};
        if (stat(path.c_str(), &before) != 0 || chmod(path.c_str(), 0) != 0)
            return -1;
        const int result = attempt();
        (void)chmod(path.c_str(), before.st_mode & 07777);
        return result;
    }
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(255);
        _exit(attempt() & 0xFF);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = exitCodeOf(status);
    return code == 255 ? -1 : code;
}

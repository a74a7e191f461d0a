/*
 * Starts kst2-sim as a child process whose standard output is a pipe, takes the first line it
 * prints as the pseudo-terminal path, and on destruction sends it SIGTERM and waits for it to
 * exit. The path stays empty when pipe, fork or execv fails or the child exits before printing a
 * newline.
 */
#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// kst2-sim started for a benchmark: its pseudo-terminal's path, and SIGTERM when done.
class SimulatorProcess {
public:
    explicit SimulatorProcess(std::vector<std::string> options)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        // KST2_SIM_PATH serves both as argv[0] and as the program execv runs.
        options.insert(options.begin(), KST2_SIM_PATH);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            std::vector<char*> args;
            for (std::string& option : options)
                args.push_back(option.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        // The parent must close its write end, or the read below would never see end of file when
        // the child dies without printing.
        close(pipeFds[1]);
        char c = 0;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
            path_.push_back(c);
        close(pipeFds[0]);
    }
    ~SimulatorProcess()
    {
        // pid_ stays -1 when pipe or fork failed, so no process is signalled.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Empty when the simulator did not start.
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    pid_t pid_ = -1;
    std::string path_;
};

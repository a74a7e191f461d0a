#pragma once

// A file in $TMPDIR for one benchmark run, removed at the end and on SIGINT, SIGTERM, SIGHUP or
// SIGPIPE: a log of a gigabyte must not stay behind when a run is cut short. One per process.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

class ScratchFile {
public:
    explicit ScratchFile(const std::string& stem)
        : path_(std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + ".log"))
    {
        std::snprintf(pathForSignal(), pathSize, "%s", path_.c_str());
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(signal, removeAndExit);
    }
    ~ScratchFile() { ::unlink(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    static constexpr std::size_t pathSize = 4096;
    static char* pathForSignal()
    {
        static char path[pathSize];
        return path;
    }
    // Only async-signal-safe calls here.
    static void removeAndExit(int signal)
    {
        ::unlink(pathForSignal());
        ::_exit(128 + signal);
    }

    std::filesystem::path path_;
};

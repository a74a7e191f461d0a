#pragma once

#include "platform/platform.h"
#include "records/log_record.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The current hour's log file: opened for appending in the data directory, one record written
// after each good poll, closed on Disconnect, playback and exit. A file that cannot be opened
// or written leaves logging off until the next start (the next hour or Connect).
class LogWriter {
public:
    LogWriter() = default;
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;
    ~LogWriter() { close(); }

    // The file of `now`'s hour in `directory`, after the file before it is closed. A record cut
    // off by an earlier failure is cut away first: it would shift every record after it.
    void start(const std::string& directory, const LocalTime& now);
    // Appends the record of a poll at `pollLocalTime`; a poll of the next hour goes into the next
    // hour's file, whatever order the timers fire in.
    void write(const std::string& directory, const LocalTime& pollLocalTime, const LogRecord& record);
    void close();

    [[nodiscard]] bool isOpen() const { return file_ != nullptr; }
    [[nodiscard]] std::FILE* file() const { return file_; }
    // The open file's path; empty when none is open.
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    LocalTime hour_; // the hour the current file is named after
};

#include "shell/log_writer.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameHour(const LocalTime& a, const LocalTime& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

} // namespace

void LogWriter::start(const std::string& directory, const LocalTime& now)
{
    const std::string path = directory + "/" + logFileName(now.year, now.month, now.day, now.hour);
    close();
    std::FILE* file = std::fopen(path.c_str(), "a+b");
    if (file == nullptr)
        return;
    // Each record reaches the operating system as it is written: a program that is killed
    // loses no complete record.
    std::setvbuf(file, nullptr, _IONBF, 0);
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && info.st_size % static_cast<off_t>(logRecordSize) != 0 &&
        ftruncate(fileno(file), info.st_size - info.st_size % static_cast<off_t>(logRecordSize)) != 0) {
        std::fclose(file);
        return;
    }
    file_ = file;
    path_ = path;
    hour_ = now;
}

void LogWriter::write(const std::string& directory, const LocalTime& pollLocalTime, const LogRecord& record)
{
    if (file_ == nullptr)
        return;
    if (!sameHour(pollLocalTime, hour_)) {
        start(directory, pollLocalTime);
        if (file_ == nullptr)
            return;
    }
    const auto bytes = encodeLogRecord(record);
    // A full or failing disk: stop here; the next start tries again and cuts off any fragment
    // this write left.
    if (std::fwrite(bytes.data(), bytes.size(), 1, file_) != 1)
        close();
}

void LogWriter::close()
{
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
    path_.clear();
}

#pragma once

#include "records/log_marks.h"
#include "records/log_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Log files played as one run of records: the hourly logs of a day, or files the technician
// chose, in the time order their names say. Record indices run on across the files, so a page
// may hold the end of one hour and the start of the next; a cut-off last record of a file is
// left out and the next file follows without a seam. Only the file names and their counts are
// held, never the records: a day plays in the memory of one page.
class LogSequence {
public:
    LogSequence() = default;
    // The files in time order (logs by their names' hour, others after them as given).
    explicit LogSequence(const std::vector<std::string>& paths);

    [[nodiscard]] bool empty() const { return files_.empty(); }
    [[nodiscard]] const std::vector<std::string>& paths() const { return files_; }

    // What the path field shows: the file's path; for several, the day and its first and last
    // hours ("2024_3_4, hours 9 to 11 (3 files)"), or the first and last names, and how many.
    [[nodiscard]] std::string describe() const;

    // As loadLogPage for the run: the page of n records that holds position, first = (position
    // / n) x n, up to n + 1 records taken across files. The files are counted anew each time (the
    // newest may still grow). Returns the run's last index (count - 1), or 0 when no file can be
    // opened, in which case the page is left as it was.
    [[nodiscard]] std::int32_t loadPage(std::int32_t position, int n, LogPage& page) const;

    // The index of the first record whose local time is at or after localMs (the scale of
    // localMsOf); nullopt when there is none. A file whose last record is before the time is
    // passed over unread.
    [[nodiscard]] std::optional<std::int32_t> firstRecordAtOrAfter(std::int64_t localMs) const;

    // Every file's marks (its .marks sidecar), each dated by its log: local milliseconds on the
    // scale of localMsOf, in time order. Sidecars that are missing or cannot be read add none.
    [[nodiscard]] std::vector<DatedMark> marks() const;

private:
    std::vector<std::string> files_;
};

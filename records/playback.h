#pragma once

#include "records/log_marks.h"
#include "records/log_record.h"
#include "records/log_sequence.h"

#include <cstdint>

// Playback of a log file, or of a run of them: the position the dialog and the main window's
// paint share, and the page of records loaded around it.
struct PlaybackState {
    std::int32_t playPosition = 0;    // record index being shown
    std::int32_t lastRecordIndex = 0; // the run's last record (count - 1)
    std::int16_t pageCounter = 0;
    bool stepForward = false;
    bool stepBackward = false;
    LogPage page; // the loaded page: firstLoaded, lastLoaded and its records
    LogSequence files;            // what is played: one file, a day's, or those chosen
    std::vector<DatedMark> marks; // the files' marks, read as they were opened
};

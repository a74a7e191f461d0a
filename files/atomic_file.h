#pragma once

#include <functional>
#include <string>
#include <string_view>

// Files replaced whole: a saved settings file, the stored port name, the simulator's committed
// settings. Whatever interrupts a write (a full disk, a crash, a pulled plug), a reader finds
// the old text or the new one, never a torn file.
//
// Errors are one sentence for a status line, with the system's reason where there is one:
//   "The file has no name."                                  the path ends in a folder separator
//   "The file is a link to a file that does not exist."      a dangling symbolic link
//   "The file is not a regular file."                        a folder, a pipe, a device
//   "The file is read-only."                                 no write bit, or no write access
//   "The file cannot be checked (<errno text>)."             the target could not be examined
//   "The file cannot be created in that folder (<errno text>)."  e.g. the folder is missing
//   "The file cannot be written (<errno text>)."             e.g. the disk filled up
//   "The file cannot be replaced (<errno text>)."            the rename over the target failed

// Writes text to a new file beside the target, puts it on disk (fsync), renames it over the
// target, then puts the folder on disk so that the rename lasts too. On any failure the existing
// target is untouched and the new file is removed.
// A symbolic link is followed: the file it names is replaced and the link stays a link.
// A target that exists must be a regular file its owner lets be written: a pipe, a device or a
// folder is refused without being opened (nothing waits for a reader), and so is a read-only
// file, even for root. A replaced file keeps its permissions; a new one gets those of any new
// file of the user (the umask applies).
// Returns empty when the text is in place, else why not.
[[nodiscard]] std::string writeFileAtomically(const std::string& path, std::string_view text);

// writeFileAtomically for content too large to hold in memory (a day of logs as CSV): write puts
// it into the new file through the descriptor (which stays open: it is closed here) and returns
// empty when all of it is written, else why not, a sentence like those above. On a reason the new
// file is removed, the target is left as it was and the reason is returned. The refusals come
// first: write is never called for a target that would be refused. An exception from write
// removes the new file and goes on up.
[[nodiscard]] std::string writeFileAtomicallyFrom(const std::string& path,
                                                  const std::function<std::string(int fd)>& write);

// Why writeFileAtomically would refuse this path before writing anything, or empty. Empty does
// not promise the write succeeds: the folder may be missing or the disk full.
[[nodiscard]] std::string fileWriteRefusal(const std::string& path);

// Appends one line to a file that grows line by line (the marks beside a log): line is given
// without its line end and may hold none. The line and its end go in one write with O_APPEND,
// so a reader never sees half of it mixed with another, then to disk (fsync); a new file's folder
// too. A torn last line left by an earlier failure is ended first, so that it cannot swallow this
// one. A failed write takes back what it added when no one else wrote meanwhile.
// The same refusals as writeFileAtomically, before anything is written, and the file opened is
// checked again: a pipe or a device is never written. The refusals and errors are its sentences,
// and "The line holds a line break." Returns empty when the line is on disk, else why not.
[[nodiscard]] std::string appendLineToFile(const std::string& path, std::string_view line);

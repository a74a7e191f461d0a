#include "files/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another writer may have taken a name; a folder that refuses every try is not one to write in.
constexpr int temporaryNameAttempts = 16;

std::string errnoText(const char* what, int error) { return std::string(what) + " (" + std::strerror(error) + ")."; }

// Writes all of text, through interruptions and short writes.
bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A new file beside the target under an unused name; created with 0666 so that the umask applies
// as to any file the technician saves.
int createTemporaryBeside(const std::filesystem::path& target, std::string& temporaryPath)
{
    std::random_device entropy;
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        std::string name(1, '.');
        name.append(target.filename().string()).append(".").append(std::to_string(::getpid()));
        name.append(".").append(std::to_string(entropy()));
        temporaryPath = (target.parent_path() / name).string();
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Why an existing target may not be replaced, or empty when it may (or does not exist yet).
std::string refusedTarget(const std::filesystem::path& target)
{
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0)
        return errno == ENOENT ? std::string{} : errnoText("The file cannot be checked", errno);
    if (!S_ISREG(existing.st_mode))
        return "The file is not a regular file.";
    // The write bits, not access(): root may write anywhere, but a file made read-only stays so.
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
        return "The file is read-only.";
    return {};
}

// The file a write of this path replaces or creates: through a link to the file it names, so
// that the link stays a link. Empty, with the reason, when it may not be written.
std::filesystem::path writeTarget(const std::string& path, std::string& refusal)
{
    std::filesystem::path target(path);
    if (target.filename().empty()) {
        refusal = "The file has no name.";
        return {};
    }
    std::error_code ignored;
    if (const std::filesystem::path resolved = std::filesystem::canonical(target, ignored); !ignored)
        target = resolved;
    else if (std::filesystem::is_symlink(target, ignored))
        refusal = "The file is a link to a file that does not exist.";
    if (refusal.empty())
        refusal = refusedTarget(target);
    return refusal.empty() ? target : std::filesystem::path{};
}

// Puts the folder's entries on disk: a new name or a rename lasts too.
void syncFolderOf(const std::filesystem::path& target)
{
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
}

} // namespace

std::string fileWriteRefusal(const std::string& path)
{
    std::string refusal;
    (void)writeTarget(path, refusal);
    return refusal;
}

std::string writeFileAtomically(const std::string& path, std::string_view text)
{
    return writeFileAtomicallyFrom(path, [text](int fd) {
        return writeAll(fd, text) ? std::string{} : errnoText("The file cannot be written", errno);
    });
}

std::string writeFileAtomicallyFrom(const std::string& path, const std::function<std::string(int fd)>& write)
{
    std::string refusal;
    const std::filesystem::path target = writeTarget(path, refusal);
    if (!refusal.empty())
        return refusal;

    std::string temporary;
    const int fd = createTemporaryBeside(target, temporary);
    if (fd < 0)
        return errnoText("The file cannot be created in that folder", errno);
    // An existing file keeps its permissions, as when it is overwritten in place.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        (void)::fchmod(fd, existing.st_mode & 07777);

    std::string error;
    try {
        error = write(fd);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (error.empty() && ::fsync(fd) != 0)
        error = errnoText("The file cannot be written", errno);
    if (::close(fd) != 0 && error.empty())
        error = errnoText("The file cannot be written", errno);
    if (error.empty() && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errnoText("The file cannot be replaced", errno);
    if (!error.empty()) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself reaches the disk with the folder; the file is in place either way.
    syncFolderOf(target);
    return {};
}

std::string appendLineToFile(const std::string& path, std::string_view line)
{
    if (line.find('\n') != std::string_view::npos)
        return "The line holds a line break.";
    std::string refusal;
    const std::filesystem::path target = writeTarget(path, refusal);
    if (!refusal.empty())
        return refusal;

    // Non-blocking: a pipe put in its place since the check is not waited on. Read as well, for
    // the last byte.
    constexpr int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool created = true;
    int fd = ::open(target.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(target.c_str(), flags);
    }
    if (fd < 0)
        return errnoText(created ? "The file cannot be created in that folder" : "The file cannot be written", errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const std::string error = errnoText("The file cannot be checked", errno);
        ::close(fd);
        return error;
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return "The file is not a regular file.";
    }

    std::string text;
    char last = '\n';
    if (opened.st_size > 0 && ::pread(fd, &last, 1, opened.st_size - 1) == 1 && last != '\n')
        text += '\n';
    text += line;
    text += '\n';
    // One write holds the whole line; only a short one (a signal, a disk filling up) has the
    // rest follow, and when that fails what was added is taken back.
    std::size_t done = 0;
    ssize_t wrote = 0;
    while (done < text.size() && (wrote = ::write(fd, text.data() + done, text.size() - done)) != 0) {
        if (wrote > 0)
            done += static_cast<std::size_t>(wrote);
        else if (errno != EINTR)
            break;
    }
    if (wrote == 0)
        errno = EIO;
    std::string error;
    if (done < text.size()) {
        error = errnoText("The file cannot be written", errno);
        struct stat now {};
        const bool onlyOurs =
            done > 0 && ::fstat(fd, &now) == 0 && now.st_size == opened.st_size + static_cast<off_t>(done);
        if (onlyOurs && ::ftruncate(fd, opened.st_size) != 0) {
            // Left as it is: the next line is ended off from it all the same.
        }
    } else if (::fsync(fd) != 0) {
        error = errnoText("The file cannot be written", errno);
    }
    if (::close(fd) != 0 && error.empty())
        error = errnoText("The file cannot be written", errno);
    if (error.empty() && created)
        syncFolderOf(target);
    return error;
}

#include "startup/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

OpenedLog open_log(const char* path, mode_t mode)
{
    const int file = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    if (file < 0) {
        // A link shows as ELOOP, a FIFO that nobody reads as ENXIO.
        if (errno == ELOOP) return {-1, A_SYMBOLIC_LINK};
        if (errno == ENXIO) return {-1, NOT_A_REGULAR_FILE};
        return {-1, errno};
    }
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(file);
        return {-1, NOT_A_REGULAR_FILE};
    }
    return {file, 0};
}

const char* log_cause_text(int cause)
{
    return cause == NOT_A_REGULAR_FILE ? "not a regular file"
           : cause == A_SYMBOLIC_LINK  ? "a symbolic link, which is never followed"
                                       : std::strerror(cause);
}

// A short write (at the file-size limit, on a full disk) is tried on once, so
// that the second write fails with the reason.
bool append_whole(int file, const char* text, std::size_t length)
{
    off_t written_in_all = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t written = write(file, text, length);
        if (written < 0) break;
        written_in_all += written;
        text += written;
        length -= static_cast<std::size_t>(written);
        if (length == 0) return true;
        errno = EIO;
    }
    const int error = errno;
    // Appended, the write left the offset at its own end.
    const off_t end = lseek(file, 0, SEEK_CUR);
    if (written_in_all > 0 && end >= written_in_all) {
        [[maybe_unused]] const int cut = ftruncate(file, end - written_in_all);
    }
    errno = error;
    return false;
}

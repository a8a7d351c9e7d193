#include "server/chat_log.hpp"

#include "server/console.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Why lines are not logged: a system error number, or one of these.
constexpr int NOT_A_REGULAR_FILE = -1;
constexpr int A_SYMBOLIC_LINK = -2;

// Causes said since lines were last logged; a cause is said once.
struct Reported {
    int causes[8];
    std::size_t count;
};

Reported reported;

void not_logged(int cause)
{
    for (std::size_t i = 0; i < reported.count; ++i) {
        if (reported.causes[i] == cause) return;
    }
    if (reported.count < sizeof reported.causes / sizeof reported.causes[0]) reported.causes[reported.count++] = cause;
    print_log_failure(CHAT_LOG_NAME, cause == NOT_A_REGULAR_FILE ? "not a regular file"
                                     : cause == A_SYMBOLIC_LINK  ? "a symbolic link, which is never followed"
                                                                 : std::strerror(cause));
}

// The open's failure as a cause: a link shows as ELOOP, a FIFO that nobody
// reads as ENXIO.
int open_failure(int error)
{
    if (error == ELOOP) return A_SYMBOLIC_LINK;
    if (error == ENXIO) return NOT_A_REGULAR_FILE;
    return error;
}

// A short write (at the file-size limit, on a full disk) is tried on once, so
// that the second write fails with the reason; what a failed append wrote is
// taken back, so that the log holds whole lines and the next starts a line of
// its own.
bool write_all(int log, const char* text, std::size_t length)
{
    off_t written_in_all = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t written = write(log, text, length);
        if (written < 0) break;
        written_in_all += written;
        text += written;
        length -= static_cast<std::size_t>(written);
        if (length == 0) return true;
        errno = EIO;
    }
    const int error = errno;
    // Appended, the write left the offset at its own end.
    const off_t end = lseek(log, 0, SEEK_CUR);
    if (written_in_all > 0 && end >= written_in_all) {
        [[maybe_unused]] const int cut = ftruncate(log, end - written_in_all);
    }
    errno = error;
    return false;
}

}  // namespace

void chat_log_append(const char* text, std::size_t length)
{
    // 0666 before the umask: the permissions any newly created text file gets.
    const int log = open(CHAT_LOG_NAME, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (log < 0) {
        not_logged(open_failure(errno));
        return;
    }
    struct stat status {};
    if (fstat(log, &status) != 0 || !S_ISREG(status.st_mode)) {
        not_logged(NOT_A_REGULAR_FILE);
    } else if (!write_all(log, text, length)) {
        not_logged(errno);
    } else {
        reported.count = 0;
    }
    close(log);
}

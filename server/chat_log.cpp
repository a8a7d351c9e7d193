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
// that the second write fails with the reason.
bool write_all(int log, const char* text, std::size_t length)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t written = write(log, text, length);
        if (written < 0) return false;
        text += written;
        length -= static_cast<std::size_t>(written);
        if (length == 0) return true;
    }
    errno = EIO;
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

#include "server/chat_log.hpp"

#include "server/console.hpp"
#include "startup/log_file.hpp"

#include <unistd.h>

#include <cerrno>

namespace {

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
    print_log_failure(CHAT_LOG_NAME, log_cause_text(cause));
}

}  // namespace

void chat_log_append(const char* text, std::size_t length)
{
    // 0666 before the umask: the permissions any newly created text file gets.
    const OpenedLog log = open_log(CHAT_LOG_NAME, 0666);
    if (log.file < 0) {
        not_logged(log.cause);
        return;
    }
    if (append_whole(log.file, text, length)) {
        reported.count = 0;
    } else {
        not_logged(errno);
    }
    close(log.file);
}

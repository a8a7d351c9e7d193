#include "server/chat_log.hpp"

#include <fcntl.h>
#include <unistd.h>

int chat_log_open()
{
    // 0666 before the umask: the permissions any newly created text file gets.
    return open(CHAT_LOG_NAME, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

void chat_log_append(int log, const char* line, std::size_t length)
{
    if (log < 0) return;
    // A failed or short write is not reported: the relay goes on regardless.
    [[maybe_unused]] const ssize_t written = write(log, line, length);
    close(log);
}

#include "startup/descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int open_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself, as those below it are open.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened < 0) return errno;
        if (opened != fd) return EBADF;
    }
    return 0;
}

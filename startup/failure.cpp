#include "startup/failure.hpp"

#include <cerrno>
#include <cstdio>

int startup_failure(const char* text, int error)
{
    errno = error;
    std::perror(text);
    return EXIT_FAILED;
}

int startup_failure(const char* text) { return startup_failure(text, errno); }

/*
 * Formats a failed step as one line on standard error; the shorter overload reads errno before any
 * call can change it.
 */
#include "startup/failure.hpp"

#include "startup/journal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

int startup_failure(const char* text, int error)
{
    std::fprintf(stderr, "%s%s: %s\n", error_priority_prefix(), text, std::strerror(error));
    return EXIT_FAILED;
}

int startup_failure(const char* text) { return startup_failure(text, errno); }

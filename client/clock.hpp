// The client's one clock: monotonic, in nanoseconds, in 64 bits.
#pragma once

#include <time.h>

#include <cstdint>

inline std::int64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

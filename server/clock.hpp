// The unit of the server's one clock: monotonic, in microseconds, in 64
// bits. Only its loop reads the clock; every other piece is given the time
// as now_us.
#pragma once

#include <cstdint>

inline constexpr std::int64_t SECOND_US = 1000000;

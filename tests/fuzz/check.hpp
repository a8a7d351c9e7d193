// A failed check ends the fuzz target, which libFuzzer reports with the input.
#pragma once

#include <cstdlib>

inline void check(bool condition)
{
    if (!condition) std::abort();
}

// Preloaded into a server under test: every call of time() is a second later
// than the one before, so that every delivery of one message has a time of
// its own, as when the clock passes a second during the fan-out.
#include <atomic>
#include <ctime>

extern "C" std::time_t time(std::time_t* out)
{
    static std::atomic<long> calls{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::time_t stepped = now.tv_sec + calls++;
    if (out != nullptr) *out = stepped;
    return stepped;
}

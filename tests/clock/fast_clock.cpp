// Preloaded into a program under test: its monotonic clock runs a minute for
// every second, and its waits are shortened alike, so that what takes minutes
// (a keep-alive, a participant gone silent) takes seconds.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cstdint>

namespace {

// Clock readings are multiplied by this and waits are divided by it, so a wait still ends when the
// fast clock says it should.
constexpr std::int64_t SPEED = 60;

using ClockGettime = int (*)(clockid_t, timespec*);
using Poll = int (*)(pollfd*, nfds_t, int);
using Ppoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);

std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* out)
{
    // RTLD_NEXT looks past this library; a plain call by name would come straight back here and
    // recurse.
    static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(clock, out);
    if (result != 0 || clock != CLOCK_MONOTONIC) return result;
    // The first monotonic reading anchors the fast clock: with a start of 100 s, a real 102 s
    // reads as 100 + 2 * 60 = 220 s.
    static std::int64_t start = nanoseconds(*out);
    const std::int64_t fast = start + (nanoseconds(*out) - start) * SPEED;
    out->tv_sec = static_cast<time_t>(fast / 1000000000);
    out->tv_nsec = static_cast<long>(fast % 1000000000);
    return result;
}

extern "C" int poll(pollfd* descriptors, nfds_t count, int timeout_ms)
{
    static const auto real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    // 6000 ms becomes 100, and 30 ms, which would divide to 0, becomes 1 so that it still waits.
    // Zero (return at once) and negative (no limit) keep their meaning.
    if (timeout_ms > 0) timeout_ms = timeout_ms / SPEED > 0 ? static_cast<int>(timeout_ms / SPEED) : 1;
    return real(descriptors, count, timeout_ms);
}

extern "C" int ppoll(pollfd* descriptors, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    static const auto real = reinterpret_cast<Ppoll>(dlsym(RTLD_NEXT, "ppoll"));
    // A null timeout waits without limit, so there is nothing to shorten.
    if (timeout == nullptr) return real(descriptors, count, timeout, mask);
    const std::int64_t shortened = nanoseconds(*timeout) / SPEED;
    const timespec fast{static_cast<time_t>(shortened / 1000000000), static_cast<long>(shortened % 1000000000)};
    return real(descriptors, count, &fast, mask);
}

// Preloaded into a server under test: the host's addresses cannot be read,
// as in a sandbox that allows no netlink socket (RestrictAddressFamilies=
// without AF_NETLINK). glibc opens that socket inside getifaddrs by an
// internal call that a preloaded socket() cannot reach, so the failure is
// made here, with the error that socket() gives there.
#include <ifaddrs.h>

#include <cerrno>

extern "C" int getifaddrs(ifaddrs** out)
{
    *out = nullptr;
    errno = EAFNOSUPPORT;
    return -1;
}

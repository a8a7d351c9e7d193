#include "server/readiness.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

int notify_service_manager(const char* state)
{
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr || *name == '\0') return 0;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(name);
    // Only these two forms are the manager's; a path keeps its ending zero
    // within sun_path, an abstract name is the bytes after its first.
    if ((name[0] != '/' && name[0] != '@') || length >= sizeof to.sun_path) return EAFNOSUPPORT;
    std::memcpy(to.sun_path, name, length);
    if (name[0] == '@') to.sun_path[0] = '\0';
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '/' ? 1 : 0));

    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return errno;
    const ssize_t sent =
        sendto(socket, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), size);
    const int error = sent < 0 ? errno : 0;
    close(socket);
    return error;
}

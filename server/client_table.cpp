#include "server/client_table.hpp"

ClientRecord clients[MAX_CLIENTS];

bool is_free(const ClientRecord& slot) { return slot.addr.sin_port == 0 && slot.addr.sin_addr.s_addr == 0; }

bool is_active(const ClientRecord& slot) { return slot.addr.sin_port != 0 && slot.addr.sin_addr.s_addr != 0; }

bool same_participant(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool HaveClient(sockaddr_in source)
{
    for (const ClientRecord& slot : clients) {
        if (same_participant(slot.addr, source)) return true;
    }
    return false;
}

void AddClient(const sockaddr_in& source, std::string_view text)
{
    for (ClientRecord& slot : clients) {
        if (!is_free(slot)) continue;
        const std::size_t length = text.size() < NAME_SIZE ? text.size() : NAME_SIZE - 1;
        slot.addr = source;
        text.copy(slot.name, length);
        slot.name[length] = '\0';
        return;
    }
}

const char* ClientName(const sockaddr_in& source)
{
    for (const ClientRecord& slot : clients) {
        if (same_participant(slot.addr, source)) return slot.name;
    }
    return "";
}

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

void AddClient(const sockaddr_in& source, in_addr local, std::string_view text)
{
    for (ClientRecord& slot : clients) {
        if (!is_free(slot)) continue;
        const std::size_t length = text.size() < NAME_SIZE ? text.size() : NAME_SIZE - 1;
        slot.addr = source;
        slot.local = local;
        text.copy(slot.name, length);
        slot.name[length] = '\0';
        return;
    }
}

void free_client(const sockaddr_in& gone)
{
    for (ClientRecord& slot : clients) {
        if (same_participant(slot.addr, gone)) slot = ClientRecord{};
    }
}

bool within_share(const sockaddr_in& source, std::int64_t now_us, std::uint64_t* dropped)
{
    constexpr std::int64_t INTERVAL_US = 1000000 / SHARE_RATE;
    *dropped = 0;
    for (ClientRecord& slot : clients) {
        if (!same_participant(slot.addr, source)) continue;
        // The time the share would be whole again, were this datagram taken.
        const std::int64_t due = (slot.share_due_us > now_us ? slot.share_due_us : now_us) + INTERVAL_US;
        if (due - now_us > SHARE_BURST * INTERVAL_US) {
            ++slot.dropped;
            return false;
        }
        if (slot.share_due_us <= now_us) {
            *dropped = slot.dropped;
            slot.dropped = 0;
        }
        slot.share_due_us = due;
        return true;
    }
    return true;
}

const char* ClientName(const sockaddr_in& source)
{
    for (const ClientRecord& slot : clients) {
        if (same_participant(slot.addr, source)) return slot.name;
    }
    return "";
}

/*
 * Keeps the participants in one fixed array, searched from the first slot on. Records never shift,
 * so a pointer to one stays valid, though its slot may be freed and taken by another participant.
 * A zero address family marks a free slot, which is how the array starts. add_client does not look
 * for the same address or name already registered, so its callers must see to that first.
 */
#include "server/client_table.hpp"

ClientRecord clients[MAX_CLIENTS];

bool is_free(const ClientRecord& slot) { return slot.addr.any.sa_family == 0; }

ClientRecord* find_client(const Address& source)
{
    // A free slot's family is none: no address is the same as it.
    for (ClientRecord& slot : clients) {
        if (same_address(slot.addr, source)) return &slot;
    }
    return nullptr;
}

namespace {

// A name as the table keeps it: cut to fit its field.
std::string_view kept_name(std::string_view text) { return text.substr(0, NAME_SIZE - 1); }

}  // namespace

ClientRecord* find_name(std::string_view name)
{
    // The name sought is cut as set_name cuts it; otherwise a 1500-byte name, kept as its first
    // 1023 bytes, would not be found again.
    const std::string_view kept = kept_name(name);
    for (ClientRecord& slot : clients) {
        if (!is_free(slot) && kept == slot.name) return &slot;
    }
    return nullptr;
}

namespace {

void set_name(ClientRecord* client, std::string_view text)
{
    const std::size_t length = text.size() < NAME_SIZE ? text.size() : NAME_SIZE - 1;
    text.copy(client->name, length);
    client->name[length] = '\0';
}

}  // namespace

ClientRecord* add_client(const Address& source, const LocalAddress& local, std::string_view text, std::int64_t now_us)
{
    for (ClientRecord& slot : clients) {
        if (!is_free(slot)) continue;
        slot.addr = source;
        slot.local = local;
        set_name(&slot, text);
        slot.registered_us = now_us;
        slot.heard_us = now_us;
        return &slot;
    }
    return nullptr;
}

void restart_client(ClientRecord* client, std::string_view text, std::int64_t now_us)
{
    ClientRecord fresh{};
    fresh.addr = client->addr;
    fresh.local = client->local;
    fresh.share = client->share;
    fresh.dropped = client->dropped;
    fresh.dropped_in_all = client->dropped_in_all;
    fresh.registered_us = now_us;
    fresh.heard_us = now_us;
    *client = fresh;
    // The name goes in after the assignment, which zeroes the field; text must therefore not point
    // into the client's own name.
    set_name(client, text);
}

std::size_t registered_count()
{
    std::size_t count = 0;
    for (const ClientRecord& slot : clients) count += is_free(slot) ? 0 : 1;
    return count;
}

void free_client(const Address& gone)
{
    if (ClientRecord* client = find_client(gone)) *client = ClientRecord{};
}

#include "server/proof.hpp"

#include "pace/due_bucket.hpp"
#include "server/clock.hpp"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cstring>
#include <ctime>

namespace {

constexpr BucketRate UNPROVEN_PACE = bucket_rate(SECOND_US, UNPROVEN_LINES_PER_SECOND, UNPROVEN_LINES_BURST);

// One pace per address off this host that is sent lines unproven; no more
// addresses than slots are ever in the table at once.
struct AddressPace {
    bool used;  // taken for an address; one that is whole again may be taken for another
    Address address;
    DueBucket due;
};

AddressPace paces[MAX_CLIENTS];

// The pace of address: its own, or one that is whole (so that taking it
// over forgets nothing); nullptr when every pace is spent by others.
AddressPace* pace_of(const Address& address, std::int64_t now_us)
{
    AddressPace* whole = nullptr;
    for (AddressPace& pace : paces) {
        if (pace.used && same_host(pace.address, address)) return &pace;
        if (whole == nullptr && bucket_whole(pace.due, now_us)) whole = &pace;
    }
    if (whole != nullptr) *whole = {true, address, {now_us}};
    return whole;
}

void random_bytes(unsigned char* out, std::size_t size)
{
    if (getrandom(out, size, GRND_NONBLOCK) == static_cast<ssize_t>(size)) return;
    // Only before the system's pool is ready, early at boot: the clock then,
    // which a forger off this host cannot read to the nanosecond.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(now.tv_nsec >> (i % 4 * 8));
}

}  // namespace

void issue_token(ClientRecord* client)
{
    constexpr char HEX[] = "0123456789abcdef";
    unsigned char bytes[TOKEN_LENGTH / 2] = {};
    random_bytes(bytes, sizeof bytes);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        client->token[2 * i] = HEX[bytes[i] >> 4];
        client->token[2 * i + 1] = HEX[bytes[i] & 0xF];
    }
    client->proven = false;
}

bool holds_token(const ClientRecord& client, std::string_view token)
{
    return token == std::string_view(client.token, sizeof client.token);
}

bool take_proof(ClientRecord* client, std::string_view token)
{
    if (!holds_token(*client, token)) return false;
    client->proven = true;
    write_seal_toward(*client, SealKind::text, 0, client->text_seal);
    return true;
}

ClientRecord* find_session(std::string_view token)
{
    for (ClientRecord& slot : clients) {
        if (slot.proven && holds_token(slot, token)) return &slot;
    }
    return nullptr;
}

std::uint64_t random_nonce()
{
    std::uint64_t nonce = 0;
    while (nonce == 0) random_bytes(reinterpret_cast<unsigned char*>(&nonce), sizeof nonce);
    return nonce;
}

bool may_reach(const ClientRecord& recipient, bool full_size, std::int64_t now_us)
{
    if (recipient.proven) return true;
    // A shorter datagram makes a longer line: toward an address that may be
    // forged, that would multiply what the forger sends.
    if (!full_size) return false;
    // On this host's loopback a local sender needs no amplifier.
    if (on_loopback(recipient.addr)) return true;
    AddressPace* pace = pace_of(recipient.addr, now_us);
    return pace != nullptr && bucket_take(&pace->due, UNPROVEN_PACE, now_us);
}

ClientRecord* evictable_slot(std::int64_t now_us)
{
    ClientRecord* oldest = nullptr;
    for (ClientRecord& slot : clients) {
        if (is_free(slot) || slot.proven || now_us - slot.registered_us < UNPROVEN_EVICTION_US) continue;
        if (oldest == nullptr || slot.registered_us < oldest->registered_us) oldest = &slot;
    }
    return oldest;
}

namespace {

// 127.0.0.1 or ::1: the address every local client writes from.
bool shared_loopback(const Address& a)
{
    const in6_addr host = host_of(a);
    if (IN6_IS_ADDR_V4MAPPED(&host)) return ntohl(ipv4_of(host).s_addr) == INADDR_LOOPBACK;
    return IN6_IS_ADDR_LOOPBACK(&host);
}

bool same_sender_host(const Address& a, const Address& b)
{
    return shared_loopback(a) ? same_address(a, b) : same_host(a, b);
}

}  // namespace

ClientRecord* host_slot_to_reuse(const Address& source)
{
    ClientRecord* oldest = nullptr;
    int unproven = 0;
    for (ClientRecord& slot : clients) {
        if (is_free(slot) || slot.proven || !same_sender_host(slot.addr, source)) continue;
        ++unproven;
        if (oldest == nullptr || slot.registered_us < oldest->registered_us) oldest = &slot;
    }
    return unproven >= UNPROVEN_PER_HOST ? oldest : nullptr;
}

std::uint32_t server_run()
{
    static std::uint32_t run = 0;
    while (run == 0) random_bytes(reinterpret_cast<unsigned char*>(&run), sizeof run);
    return run;
}

void write_seal_toward(const ClientRecord& client, SealKind kind, std::uint64_t number, char* out)
{
    Seal seal{kind, server_run(), number, 0, 0, {}};
    std::memcpy(seal.token, client.token, TOKEN_LENGTH);
    write_seal(out, seal);
}

const char* seal_if_proven(const ClientRecord& client) { return client.proven ? client.text_seal : nullptr; }

void forget_paces() { std::memset(paces, 0, sizeof paces); }

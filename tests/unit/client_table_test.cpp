/*
 * Checks the server's bookkeeping of participants: registering and finding them, the share of
 * datagrams each may send, the pace of lines toward them, the proof that they receive, the flood
 * watch, and which slot a newcomer may take over. The records live in one global array, clients,
 * where an all-zero record is a free slot, so a test must start from a zeroed table. Records are
 * reached both by the pointers add_client returns and by index, which relies on an empty table
 * filling from slot 0 up. Times are passed in as counts of microseconds, so no test waits for a
 * clock.
 */
#include "server/client_table.hpp"
#include "server/flood.hpp"
#include "server/proof.hpp"
#include "server/share.hpp"
#include "server/tending.hpp"

#include "tests/unit/address_of.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class ClientTable : public ::testing::Test {
protected:
    // The table outlives each test, so participants left by one would be found by the next. Tests
    // that try several cases in a table of their own clear it again for each.
    void SetUp() override { std::memset(clients, 0, sizeof clients); }
};

TEST_F(ClientTable, SlotStatesFollowPortAndAddress)
{
    const struct {
        const char* ip;
        unsigned short port;
        bool free;
    } cases[] = {
        {"127.0.0.1", 5000, false},
        {"::1", 5000, false},
        {"::ffff:127.0.0.1", 5000, false},
    };
    for (const auto& c : cases) {
        ClientRecord slot{};
        slot.addr = address(c.ip, c.port);
        EXPECT_EQ(is_free(slot), c.free) << c.ip << ":" << c.port;
    }
    EXPECT_TRUE(is_free(ClientRecord{})) << "every byte zero";
}

TEST_F(ClientTable, RegistersInOrderAndKnowsParticipantsByAddressAndPort)
{
    const Address alice = address("127.0.0.1", 4000);
    const Address bob = address("127.0.0.1", 4001);
    Address alice_again = alice;
    alice_again.v4.sin_zero[3] = 1;  // only address and port identify a participant
    EXPECT_EQ(find_client(alice), nullptr);
    add_client(alice, {}, "alice", 0);
    // An empty name still makes a participant: bob is found below by his address all the same.
    add_client(bob, {}, "", 0);
    EXPECT_NE(find_client(alice_again), nullptr);
    EXPECT_NE(find_client(bob), nullptr);
    EXPECT_EQ(find_client(address("127.0.0.2", 4000)), nullptr);
    EXPECT_EQ(find_client(address("127.0.0.1", 4002)), nullptr);
    EXPECT_EQ(std::memcmp(&clients[0].addr, &alice, sizeof alice), 0);
    EXPECT_STREQ(clients[0].name, "alice");
    EXPECT_STREQ(clients[1].name, "");
    EXPECT_STREQ(find_client(alice_again)->name, "alice");
    EXPECT_TRUE(is_free(clients[2]));
}

TEST_F(ClientTable, KnowsIPv6ParticipantsByAddressPortAndZone)
{
    const struct {
        const char* ip;
        unsigned short port;
        unsigned zone;
    } participants[] = {
        {"::1", 4000, 0},
        {"::1", 4001, 0},
        {"fe80::1", 4000, 1},
        {"fe80::1", 4000, 2},  // the same address on another link: another host
        {"::ffff:127.0.0.1", 4000, 0},
    };
    // The table is empty, so participant i lands in slot i. The lookup below compares pointers,
    // which tells apart entries that differ only in port or zone.
    for (const auto& p : participants) add_client(address(p.ip, p.port, p.zone), {}, p.ip, 0);
    for (std::size_t i = 0; i < std::size(participants); ++i) {
        const auto& p = participants[i];
        EXPECT_EQ(find_client(address(p.ip, p.port, p.zone)), &clients[i]) << p.ip << " " << p.port << " " << p.zone;
    }
    EXPECT_EQ(find_client(address("::2", 4000)), nullptr);
    EXPECT_EQ(find_client(address("fe80::1", 4000, 3)), nullptr);
}

TEST_F(ClientTable, AFullTableDropsNewcomersAndKeepsEveryone)
{
    for (unsigned short i = 0; i < MAX_CLIENTS; ++i) add_client(address("127.0.0.1", 2000 + i), {}, "same", 0);
    add_client(address("127.0.0.1", 9999), {}, "late", 0);
    EXPECT_EQ(find_client(address("127.0.0.1", 9999)), nullptr);
    for (unsigned short i = 0; i < MAX_CLIENTS; ++i) EXPECT_EQ(address_port(clients[i].addr), 2000u + i);
}

TEST_F(ClientTable, NamesKeepAtMostTheirFieldLessOne)
{
    const std::string huge(2000, 'n');
    add_client(address("127.0.0.1", 4000), {}, huge, 0);
    // strlen stops within the field only if a zero byte closes it, so this checks the terminator
    // along with the cut.
    EXPECT_EQ(std::strlen(clients[0].name), NAME_SIZE - 1);
}

TEST_F(ClientTable, AFreedSlotIsAsAtStartAndTheFirstFreeIsFilledFirst)
{
    for (unsigned short i = 0; i < MAX_CLIENTS; ++i) add_client(address("127.0.0.1", 2000 + i), {}, "p", 0);
    // Port 2040 is in slot 40 and 2003 in slot 3. The higher one is freed first, so filling slots
    // in the order they were freed would put the first newcomer in 40 and fail below.
    free_client(address("127.0.0.1", 2040));
    free_client(address("127.0.0.1", 2003));
    free_client(address("127.0.0.2", 2010));  // not a participant: nothing is freed
    const ClientRecord zero{};
    EXPECT_EQ(std::memcmp(&clients[3], &zero, sizeof zero), 0) << "every byte zero";
    EXPECT_EQ(find_client(address("127.0.0.1", 2003)), nullptr);
    add_client(address("127.0.0.1", 3000), {}, "first newcomer", 0);
    add_client(address("127.0.0.1", 3001), {}, "second newcomer", 0);
    add_client(address("127.0.0.1", 3002), {}, "no room", 0);
    EXPECT_STREQ(clients[3].name, "first newcomer");
    EXPECT_STREQ(clients[40].name, "second newcomer");
    EXPECT_EQ(find_client(address("127.0.0.1", 3002)), nullptr);
    EXPECT_NE(find_client(address("127.0.0.1", 2010)), nullptr);
}

TEST_F(ClientTable, AShareTakesBurstsAndASteadyRateAndDropsTheRest)
{
    ClientRecord* flooder = add_client(address("127.0.0.1", 4000), {}, "flooder", 0);
    ClientRecord* paced = add_client(address("127.0.0.1", 4001), {}, "paced", 0);
    // Written by within_share: the number dropped so far when a datagram finds the share whole
    // again, and otherwise 0, so that a count is told once.
    std::uint64_t dropped = 0;
    std::int64_t now = 5000000;
    int taken = 0;
    for (int i = 0; i < SHARE_BURST; ++i) taken += within_share(flooder, now, &dropped) ? 1 : 0;
    EXPECT_EQ(taken, SHARE_BURST) << "a burst of its size, all at once";
    EXPECT_FALSE(within_share(flooder, now, &dropped));
    // Half of the 1000 microseconds at which the loop below gets its datagrams through: still too
    // early.
    EXPECT_FALSE(within_share(flooder, now + 500, &dropped));
    EXPECT_TRUE(within_share(paced, now, &dropped)) << "one participant's share is its own";
    // A minute at the steady rate after the burst: the share holds.
    taken = 0;
    for (int i = 1; i <= 60 * SHARE_RATE; ++i) taken += within_share(flooder, now + i * 1000, &dropped) ? 1 : 0;
    EXPECT_EQ(taken, 60 * SHARE_RATE);
    // Past the steady minute and three seconds more. Both datagrams dropped right after the burst
    // are still untold, since the share was never whole in between.
    now += 60 * 1000000 + 3 * 1000000;  // quiet long enough for the share to be whole
    EXPECT_TRUE(within_share(flooder, now, &dropped));
    EXPECT_EQ(dropped, 2u) << "the two dropped, told once";
    EXPECT_TRUE(within_share(flooder, now, &dropped));
    EXPECT_EQ(dropped, 0u);
}

TEST_F(ClientTable, TheClockTellsADroppedCountAndFreesTheSilentThatKeptThemselvesAlive)
{
    ClientRecord* flooder = add_client(address("127.0.0.1", 4000), {}, "flooder", 0);
    ClientRecord* kept_alive = add_client(address("127.0.0.1", 4001), {}, "kept alive", 0);
    add_client(address("127.0.0.1", 4002), {}, "of another make", 0);
    kept_alive->proven = true;
    // Only a proven participant can go silent, so its limit, counted from its registration at 0,
    // is the one event the table waits for.
    EXPECT_EQ(next_table_event_us(), IDLE_LIMIT_US);
    std::uint64_t dropped = 0;
    for (int i = 0; i <= SHARE_BURST; ++i) within_share(flooder, 1000, &dropped);
    ASSERT_EQ(flooder->dropped, 1u);
    EXPECT_EQ(next_table_event_us(), flooder->share.whole_at) << "when its share is whole again";
    // No further datagram is needed for the count to be told: the clock alone brings it, at
    // whole_at and not a microsecond before.
    EXPECT_FALSE(take_share_report(flooder, flooder->share.whole_at - 1, &dropped));
    EXPECT_TRUE(take_share_report(flooder, flooder->share.whole_at, &dropped));
    EXPECT_EQ(dropped, 1u);
    EXPECT_FALSE(take_share_report(flooder, flooder->share.whole_at, &dropped)) << "told once";
    EXPECT_FALSE(gone_silent(*kept_alive, IDLE_LIMIT_US - 1));
    EXPECT_TRUE(gone_silent(*kept_alive, IDLE_LIMIT_US));
    EXPECT_FALSE(gone_silent(clients[2], 100 * IDLE_LIMIT_US)) << "one that never proved it receives is kept";
}

// Nothing is sent to these addresses: the pace is a pure decision. 192.0.2.0/24
// and 2001:db8::/32 are the networks set aside for documentation.
TEST_F(ClientTable, LinesTowardAnAddressOffThisHostThatNeverProvedGoAtAPersonsPace)
{
    // SetUp zeroes only the table. A pace left by an earlier test to the same address would let
    // less than a full burst through here.
    forget_paces();
    ClientRecord* far[3] = {add_client(address("192.0.2.7", 4000), {}, "a", 0),
                            add_client(address("192.0.2.7", 4001), {}, "b", 0),
                            add_client(address("192.0.2.8", 4000), {}, "c", 0)};
    ClientRecord* near = add_client(address("127.0.0.5", 4000), {}, "d", 0);
    const std::int64_t now = 10 * 1000000LL;
    int to_seven = 0;
    for (int line = 0; line < 100; ++line) {
        // Two hundred lines at one instant, taking turns between two ports of 192.0.2.7. A pace
        // for each port would let twice the burst through.
        for (int slot = 0; slot < 2; ++slot) to_seven += may_reach(*far[slot], true, now) ? 1 : 0;
    }
    EXPECT_EQ(to_seven, UNPROVEN_LINES_BURST) << "one pace for every port of one address";
    EXPECT_TRUE(may_reach(*far[2], true, now)) << "another address has its own";
    EXPECT_TRUE(may_reach(*far[0], true, now + 1000000 / UNPROVEN_LINES_PER_SECOND)) << "and the pace goes on";
    // The false argument stands for a line longer than the datagram that brought it, and such a
    // line is refused whatever the pace has left. Being on loopback does not lift this rule, as
    // the near slot shows below.
    EXPECT_FALSE(may_reach(*far[2], false, now)) << "a shorter datagram makes a longer line: never";
    for (int line = 0; line < 100; ++line) EXPECT_TRUE(may_reach(*near, true, now)) << "on loopback, every line";
    EXPECT_FALSE(may_reach(*near, false, now));
    ClientRecord* far6[2] = {add_client(address("2001:db8::7", 4000), {}, "e", 0),
                             add_client(address("2001:db8::7", 4001), {}, "f", 0)};
    ClientRecord* near6 = add_client(address("::1", 4000), {}, "g", 0);
    int to_far6 = 0;
    for (int line = 0; line < 100; ++line) {
        for (ClientRecord* slot : far6) to_far6 += may_reach(*slot, true, now) ? 1 : 0;
        EXPECT_TRUE(may_reach(*near6, true, now)) << "on IPv6 loopback, every line";
    }
    EXPECT_EQ(to_far6, UNPROVEN_LINES_BURST) << "one pace for every port of an IPv6 address";
    // Proof lifts both limits at once: the lines below go to an address under a pace, and with the
    // argument refused above.
    far[0]->proven = true;
    for (int line = 0; line < 100; ++line) EXPECT_TRUE(may_reach(*far[0], false, now)) << "proven, every line";
}

TEST_F(ClientTable, ATokenProvesOnlyTheSlotItWasIssuedTo)
{
    ClientRecord* alice = add_client(address("127.0.0.1", 4000), {}, "alice", 0);
    ClientRecord* bob = add_client(address("127.0.0.1", 4001), {}, "bob", 0);
    issue_token(alice);
    issue_token(bob);
    const std::string token(alice->token, TOKEN_LENGTH);
    EXPECT_NE(token, std::string(bob->token, TOKEN_LENGTH));
    // A genuine token fails for a slot it was not issued to, and the failed tries must leave alice
    // able to prove herself with her own.
    EXPECT_FALSE(take_proof(bob, token));
    EXPECT_FALSE(take_proof(alice, std::string(TOKEN_LENGTH, '0')));
    EXPECT_FALSE(alice->proven);
    EXPECT_TRUE(take_proof(alice, token));
    EXPECT_TRUE(alice->proven);
    EXPECT_FALSE(bob->proven);
}

}  // namespace

namespace {

TEST(Flood, ManyDatagramsABacklogLinesWaitingOrAFullReceiveBufferFloodTheServerForAWhile)
{
    constexpr std::uint32_t BUFFER = 1 << 20;
    const struct {
        const char* what;
        // In order: datagrams received, the running count of overflows, bytes waiting, the receive
        // buffer's size, and lines waiting to be sent. Reaching a limit is no flood yet: BUFFER /
        // FLOOD_BACKLOG_PART bytes waiting pass, one more floods. A buffer size of 0 means the
        // backlog was not measured, and then it does not count.
        Intake first;  // after one quiet receive
        bool flooded;
    } cases[] = {
        {"as many as a chat sends", {FLOOD_DATAGRAMS_PER_WINDOW, 0, 0, 0, 0}, false},
        {"one more than a chat sends", {FLOOD_DATAGRAMS_PER_WINDOW + 1, 0, 0, 0, 0}, true},
        {"the system dropped datagrams", {1, 7, 0, 0, 0}, true},
        {"a full batch, a little waiting", {64, 0, BUFFER / FLOOD_BACKLOG_PART, BUFFER, 0}, false},
        {"a full batch, more waiting", {64, 0, BUFFER / FLOOD_BACKLOG_PART + 1, BUFFER, 0}, true},
        {"a backlog not measured", {64, 0, BUFFER, 0, 0}, false},
        {"some lines waiting to be sent", {1, 0, 0, 0, FLOOD_QUEUED_LINES}, false},
        {"more lines waiting to be sent", {1, 0, 0, 0, FLOOD_QUEUED_LINES + 1}, true},
    };
    for (const auto& c : cases) {
        FloodWatch watch{};
        const std::int64_t now = 10 * FLOOD_HOLD_US;
        // Gives the watch a first reading a whole window earlier, so that its one datagram is not
        // added to the case's own: the first case lies exactly at the limit.
        watch_flood(&watch, {1, 0, 0, 0, 0}, now - FLOOD_WINDOW_US);
        EXPECT_EQ(watch_flood(&watch, c.first, now), c.flooded) << c.what;
        // Overflows are a running total, so repeating the same number means that nothing new was
        // dropped.
        const Intake quiet{1, c.first.overflows, 0, 0, 0};
        EXPECT_EQ(watch_flood(&watch, quiet, now + FLOOD_HOLD_US - 1), c.flooded) << c.what << ": for a while after";
        EXPECT_FALSE(watch_flood(&watch, quiet, now + FLOOD_HOLD_US + FLOOD_WINDOW_US))
            << c.what << ": and no more since";
    }
}

TEST(Flood, AFloodedShareTakesWhatAPersonTypes)
{
    // A plain TEST has no SetUp, so the table is cleared by hand.
    std::memset(clients, 0, sizeof clients);
    ClientRecord* typist = add_client(address("127.0.0.1", 4000), {}, "typist", 0);
    ClientRecord* flooder = add_client(address("127.0.0.1", 4001), {}, "flooder", 0);
    std::uint64_t dropped = 0;
    const std::int64_t now = 5000000;
    int typed = 0;
    for (int i = 0; i < 100; ++i) typed += within_share(typist, now + i * 100000, &dropped, FLOODED_SHARE) ? 1 : 0;
    EXPECT_EQ(typed, 100) << "ten lines a second go through";
    int flooded = 0;
    // Ten thousand tries 100 microseconds apart span one second: the burst goes at once, then a
    // second's worth at the steady rate, with one over for the edges of an interval.
    for (int i = 0; i < 10000; ++i) flooded += within_share(flooder, now + i * 100, &dropped, FLOODED_SHARE) ? 1 : 0;
    EXPECT_LE(flooded, FLOODED_SHARE_BURST + FLOODED_SHARE_RATE + 1) << "a second of flood";
    EXPECT_GE(flooded, FLOODED_SHARE_BURST);
}

TEST(Flood, AStandingFromTheFullShareCarriesOverAndIsWaitedOff)
{
    std::memset(clients, 0, sizeof clients);
    ClientRecord* paster = add_client(address("127.0.0.1", 4000), {}, "paster", 0);
    std::uint64_t dropped = 0;
    const std::int64_t now = 5000000;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(within_share(paster, now, &dropped)) << "a paste within the full share";
    const std::int64_t whole_us = paster->share.whole_at;
    EXPECT_FALSE(within_share(paster, now, &dropped, FLOODED_SHARE))
        << "a second ahead: more than a flooded share allows";
    // Both rates work on the same whole_at. A take moves it on by an interval and may leave it at
    // most ahead past the present, so the first moment allowed is the one where whole_us +
    // interval equals that moment + ahead.
    const std::int64_t again_us = whole_us - FLOODED_SHARE.ahead + FLOODED_SHARE.interval;
    EXPECT_FALSE(within_share(paster, again_us - 1, &dropped, FLOODED_SHARE));
    EXPECT_TRUE(within_share(paster, again_us, &dropped, FLOODED_SHARE)) << "once it is no further ahead";
    EXPECT_EQ(dropped, 0u) << "its share is not whole yet: the count waits";
}

}  // namespace

namespace {

TEST_F(ClientTable, ANewcomerToAFullTableTakesTheOldestSlotThatHasNotProvedForASecond)
{
    // Ten times the limit, so that the greatest age below, five times the limit, still gives a
    // registration time above 0.
    const std::int64_t now = 10 * UNPROVEN_EVICTION_US;
    const struct {
        const char* what;
        std::int64_t registered_ago[3];  // three slots, each of another make unless proven
        bool proven[3];
        int taken;  // the slot the newcomer takes, -1 when none
    } cases[] = {
        {"none has been here a second", {UNPROVEN_EVICTION_US - 1, 0, 1}, {false, false, false}, -1},
        {"one just a second", {0, UNPROVEN_EVICTION_US, 1}, {false, false, false}, 1},
        {"the oldest of several",
         {UNPROVEN_EVICTION_US, 3 * UNPROVEN_EVICTION_US, 2 * UNPROVEN_EVICTION_US},
         {false, false, false},
         1},
        {"never one that proved", {5 * UNPROVEN_EVICTION_US, 2 * UNPROVEN_EVICTION_US, 0}, {true, false, false}, 1},
        {"all proved",
         {5 * UNPROVEN_EVICTION_US, 5 * UNPROVEN_EVICTION_US, 5 * UNPROVEN_EVICTION_US},
         {true, true, true},
         -1},
    };
    for (const auto& c : cases) {
        std::memset(clients, 0, sizeof clients);
        for (int i = 0; i < 3; ++i) {
            ClientRecord* slot = add_client(address("127.0.0.2", static_cast<unsigned short>(4000 + i)), {}, "p",
                                            now - c.registered_ago[i]);
            slot->proven = c.proven[i];
        }
        const ClientRecord* taken = evictable_slot(now);
        // Null is turned into -1 first, because only a pointer into clients has a distance from
        // its start.
        EXPECT_EQ(taken == nullptr ? -1 : static_cast<int>(taken - clients), c.taken) << c.what;
    }
}

TEST_F(ClientTable, AHostHoldsAFewSlotsThatHaveNotProvedAndItsNextLoginTakesTheOldest)
{
    const struct {
        const char* what;
        const char* host;  // of the five slots and the next login
        int proven;        // how many of the five (the first ones) proved
        int taken;         // the slot the next login takes, -1 when a new one
    } cases[] = {
        {"four are its most: the oldest goes", "127.0.0.2", 1, 1},
        {"those that proved count for nothing", "127.0.0.2", 2, -1},
        {"on 127.0.0.1 each port is a host", "127.0.0.1", 0, -1},
        {"and on ::1", "::1", 0, -1},
    };
    for (const auto& c : cases) {
        std::memset(clients, 0, sizeof clients);
        for (int i = 0; i < 5; ++i) {
            // Registered one after the other, the first oldest.
            ClientRecord* slot = add_client(address(c.host, static_cast<unsigned short>(4000 + i)), {}, "p", i);
            slot->proven = i < c.proven;
        }
        const ClientRecord* taken = host_slot_to_reuse(address(c.host, 5000));
        EXPECT_EQ(taken == nullptr ? -1 : static_cast<int>(taken - clients), c.taken) << c.what;
        EXPECT_EQ(host_slot_to_reuse(address("127.0.0.3", 5000)), nullptr) << c.what << ": another host";
    }
}

}  // namespace

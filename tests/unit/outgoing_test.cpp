// The relay's queue of lines to send, over loopback: what one turn sends,
// and to whom.
#include "server/outgoing.hpp"

#include "tests/harness/udp.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sends real datagrams from one socket to three recipients on loopback and reads back what
// arrived. queue_line stores a line with a bit mask of client slots, send_queued sends at most one
// batch, and queued_lines tells how many lines are left. The queue and the client table outlive a
// test, so SetUp clears the table and TearDown sends until the queue is empty.
class Outgoing : public ::testing::Test {
protected:
    UdpPeer relay;  // its socket sends for the relay
    std::vector<std::unique_ptr<UdpPeer>> recipients;

    void SetUp() override
    {
        // An empty table makes the three clients take slots 0 to 2, so that bit i of a mask,
        // clients[i] and recipients[i] mean the same one.
        std::memset(clients, 0, sizeof clients);
        for (int i = 0; i < 3; ++i) {
            recipients.push_back(std::make_unique<UdpPeer>());
            Address to{};
            to.v4.sin_family = AF_INET;
            to.v4.sin_port = htons(recipients.back()->port);
            to.v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            add_client(to, {}, "recipient " + std::to_string(i), 0);
        }
    }

    void TearDown() override
    {
        while (queued_lines() > 0) send_queued(relay.fd, 0);
    }

    static void queue(const std::string& text, std::uint64_t to)
    {
        const std::string datagram = padded(text, MESSAGE_SIZE);
        // A failed ASSERT returns from this helper alone; the test that called it goes on.
        ASSERT_TRUE(queue_line(datagram.data(), datagram.size(), to));
    }

    // The texts that recipient i has been sent so far.
    std::vector<std::string> heard(std::size_t i) const
    {
        // Reading takes the datagrams off the socket and stops after 100 ms of silence, so a
        // second call returns just what came since the first.
        std::vector<std::string> texts;
        while (const std::optional<Datagram> d = recipients[i]->receive_any(100ms)) texts.push_back(text_of(d->bytes));
        return texts;
    }
};

constexpr std::uint64_t ALL_THREE = 0b111;

TEST_F(Outgoing, ATurnSendsOneCallsWorthOldestFirstAndTheNextTheRest)
{
    constexpr int LINES = 30;  // 90 deliveries: more than one call takes
    for (int i = 0; i < LINES; ++i) queue("line " + std::to_string(i), ALL_THREE);
    send_queued(relay.fd, 0);
    std::size_t sent = 0;
    for (std::size_t r = 0; r < recipients.size(); ++r) {
        const std::vector<std::string> texts = heard(r);
        for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], "line " + std::to_string(i));
        sent += texts.size();
    }
    EXPECT_EQ(sent, SEND_BATCH) << "one turn, then the relay receives again";
    // The division rounds down because a line sent to some of its three recipients but not all is
    // still queued.
    EXPECT_EQ(queued_lines(), LINES - SEND_BATCH / recipients.size());
    send_queued(relay.fd, 0);
    EXPECT_EQ(queued_lines(), 0u);
    EXPECT_EQ(heard(2).back(), "line 29");
}

TEST_F(Outgoing, ASlotTakenAnewOrFreedGetsNoneOfTheLinesQueuedBefore)
{
    queue("before", ALL_THREE);
    withdraw_queued(clients[1]);
    // Unlike slot 1, nothing is withdrawn here: the queued line still has this slot's bit, and
    // send_queued must pass over the emptied record.
    clients[2] = ClientRecord{};
    send_queued(relay.fd, 0);
    EXPECT_EQ(heard(0), std::vector<std::string>{"before"});
    EXPECT_TRUE(heard(1).empty());
    EXPECT_TRUE(heard(2).empty());
}

TEST_F(Outgoing, AFullQueueTakesNoMoreUntilItSends)
{
    const std::string datagram = padded("line", MESSAGE_SIZE);
    std::size_t taken = 0;
    while (queue_line(datagram.data(), datagram.size(), 1)) ++taken;
    EXPECT_EQ(taken, QUEUED_LINES);
    EXPECT_FALSE(queue_has_room());
    send_queued(relay.fd, 0);
    EXPECT_TRUE(queue_has_room());
}

}  // namespace

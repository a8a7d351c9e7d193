// The server under a full table of participants chatting at a paced rate,
// with hostile traffic beside them, and stopped and continued mid-traffic.
#include "tests/harness/chat.hpp"
#include "tests/harness/terminal_safe.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <poll.h>
#include <signal.h>

#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Messages in flight at once: few enough that no socket buffer overflows.
constexpr int BATCH = 16;

// The peer sits behind a pointer because UdpPeer can be neither copied nor moved, while a vector
// needs elements it can move. Making a vector of n participants therefore opens n bound sockets at
// once, before anyone has logged in.
struct Participant {
    std::unique_ptr<UdpPeer> peer = std::make_unique<UdpPeer>();
    std::string name;
    // A sender not heard yet reads as 0 through operator[], so the first line of each must carry
    // sequence number 1.
    std::map<std::string, int> last_seen;  // the last sequence number heard from each sender
    // Unsigned, so it must not be decremented at 0: collect stops polling a participant once this
    // reaches 0.
    std::size_t expected = 0;              // lines still to come in this batch
};

class Load : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    Edition edition() const { return GetParam().edition; }

    void SetUp() override
    {
        // Console output goes to a file in the scratch directory, where the hostile traffic test
        // reads it back once the chat is over.
        server = start_server(GetParam(), {.directory = directory.path, .output_file = directory.file("console")});
    }

    void join(Participant& participant, const std::string& name)
    {
        // The answer of log_in is dropped here, so a join that is refused passes without a
        // failure; the full-table test relies on that for its latecomers.
        participant.name = name;
        log_in(*participant.peer, server.port, name);
    }

    // Name and message of a relayed line of this edition, if it is one.
    bool parse(const std::string& line, std::string* name, std::string* message) const
    {
        // Both patterns capture the name first and the message second, so one extraction serves
        // either edition. The dot matches no line break, so a relayed text with a newline or
        // carriage return in its message is not taken for a line.
        static const std::regex plain("^([^ ]*) \\[[0-9:]{8}\\] : (.*)$");
        static const std::regex styled(
            "^\033\\[0;32m(.*)\033\\[0;34m \\[ [0-9:]{8} \\] \033\\[0m: \033\\[1;33m(.*)\033\\[0m$");
        std::smatch match;
        if (!std::regex_match(line, match, edition() == Edition::plain ? plain : styled)) return false;
        *name = match[1];
        *message = match[2];
        return true;
    }

    // Receives until every participant has had its expected lines; each line
    // goes to on_line. False if any is still missing after the patience.
    template <typename OnLine>
    bool collect(std::vector<Participant>& crowd, OnLine on_line)
    {
        // Entry i belongs to crowd[i] throughout; the crowd must not change size or order while
        // this runs.
        std::vector<pollfd> fds;
        for (const Participant& p : crowd) fds.push_back({p.peer->fd, POLLIN, 0});
        // Besides answering whether all is heard, this refreshes the poll masks. A participant
        // with nothing left to come is masked out, so a surplus datagram stays in its socket and
        // shows up in a later batch as a line out of order.
        const auto all_heard = [&] {
            bool done = true;
            for (std::size_t i = 0; i < crowd.size(); ++i) {
                fds[i].events = crowd[i].expected > 0 ? POLLIN : 0;
                done = done && crowd[i].expected == 0;
            }
            return done;
        };
        return wait_until(all_heard, PATIENCE, [&] {
            // A poll that times out or fails has nothing to read; returning after at most 100 ms
            // lets the patience be checked again.
            if (poll(fds.data(), fds.size(), 100) <= 0) return;
            for (std::size_t i = 0; i < crowd.size(); ++i) {
                if ((fds[i].revents & POLLIN) == 0) continue;
                const std::optional<Datagram> datagram = crowd[i].peer->receive(0ms);
                // The socket may have been readable for a server notice alone, which receive sets
                // aside in the peer's notices. That is no chat line and must not lower the count.
                if (!datagram) continue;
                --crowd[i].expected;
                EXPECT_EQ(datagram->bytes.size(), MESSAGE_SIZE);
                const std::string text = text_of(datagram->bytes);
                // Rebuilding the datagram from its text proves that every byte after the first NUL
                // is NUL too, so no leftovers of another message travel in the padding.
                EXPECT_EQ(datagram->bytes, padded(text, MESSAGE_SIZE));
                on_line(crowd[i], text);
            }
        });
    }

    // Checks that a line comes in order from the sender it names.
    void heard(Participant& receiver, const std::string& line)
    {
        std::string name;
        std::string message;
        ASSERT_TRUE(parse(line, &name, &message)) << line;
        // For "m12:7" the colon is at 3, so the sender part is "12", the name must be "p12" and
        // the sequence is 7, which requires that 6 was the last one heard from p12.
        const std::size_t colon = message.find(':');
        ASSERT_EQ(message.substr(0, 1), "m");
        ASSERT_EQ(name, "p" + message.substr(1, colon - 1)) << "the right name";
        const int sequence = std::stoi(message.substr(colon + 1));
        EXPECT_EQ(sequence, receiver.last_seen[name] + 1) << "in order from " << name;
        // Stored even after a mismatch, so that one lost line is reported once and not again for
        // each line that follows it.
        receiver.last_seen[name] = sequence;
    }

    // Declared before the server, so it is destroyed after it and the server's files keep their
    // directory until then.
    ScratchDirectory directory;
    RunningServer server;
};

TEST_P(Load, SixtyFourParticipantsChatAndEveryLineArrivesInOrder)
{
    constexpr int PARTICIPANTS = 64;
    // 2560 messages go out in 160 batches of 16, which makes 40 from each participant. Within a
    // batch the 16 senders are all different, so each of them expects 15 lines and everyone else
    // 16.
    constexpr int MESSAGES = PARTICIPANTS * 40;
    std::vector<Participant> crowd(PARTICIPANTS);
    for (int i = 0; i < PARTICIPANTS; ++i) join(crowd[i], "p" + std::to_string(i));
    std::vector<Participant> late(3);  // the table is full for them
    for (std::size_t i = 0; i < late.size(); ++i) join(late[i], "late" + std::to_string(i));

    std::vector<int> sent(PARTICIPANTS, 0);
    const auto started = std::chrono::steady_clock::now();
    for (int first = 0; first < MESSAGES; first += BATCH) {
        for (int m = first; m < first + BATCH; ++m) {
            const int sender = m % PARTICIPANTS;
            crowd[sender].peer->send_to(
                server.port, padded("m" + std::to_string(sender) + ":" + std::to_string(++sent[sender]), MESSAGE_SIZE));
            for (Participant& p : crowd) p.expected += &p == &crowd[sender] ? 0 : 1;
        }
        for (const Participant& p : late) p.peer->send_to(server.port, padded("let me in", MESSAGE_SIZE));
        // The next batch waits until this one has been heard in full; that wait is what keeps the
        // number of messages in flight at BATCH.
        ASSERT_TRUE(collect(crowd, [&](Participant& p, const std::string& line) { heard(p, line); }))
            << "lines lost in the batch from message " << first;
    }
    for (const Participant& p : crowd) {
        for (int s = 0; s < PARTICIPANTS; ++s) {
            // A sender is not sent its own line, so its own name is missing from its map and at()
            // would throw for it.
            if (p.name != "p" + std::to_string(s)) {
                EXPECT_EQ(p.last_seen.at("p" + std::to_string(s)), sent[s]);
            }
        }
    }
    for (const Participant& p : late) {
        int answers = 0;
        for (std::optional<Datagram> d; (d = p.peer->receive(0ms)); ++answers) {
            EXPECT_EQ(d->bytes.rfind("[-] ", 0), 0u) << p.name << " is only told no, never sent a line";
        }
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        // Whole seconds are counted, so a run of 3.9 s allows 2 + 3 = 5 answers: room for one at
        // the very start and for the fraction cut off.
        EXPECT_LE(answers, 2 + static_cast<int>(seconds.count())) << "at most one a second";
    }
    EXPECT_FALSE(wait_exit(server.process, 0ms));
}

TEST_P(Load, PastesFromManyParticipantsAtOnceArriveWhole)
{
    // A dozen clients paste at the same moment: each sends its pace's burst
    // at once, then the rest at its pace. The bursts wait in the server's
    // buffer together, as for a server busy elsewhere, and are no flood:
    // judged one, the lines after the bursts would be dropped.
    constexpr int PASTERS = 12;
    constexpr int PACE_BURST = 32;  // the client's pace: bursts of 32 lines, 500 a second
    constexpr int PACE_RATE = 500;
    constexpr int LINES = 2 * PACE_BURST;
    if (std::stol(read_file("/proc/sys/net/core/rmem_max")) < (1 << 20)) {
        GTEST_SKIP() << "the system grants receive buffers too small for the burst (net.core.rmem_max)";
    }
    std::vector<Participant> crowd(PASTERS);
    for (int i = 0; i < PASTERS; ++i) join(crowd[i], "p" + std::to_string(i));
    const auto send_line = [&](int line) {
        for (int sender = 0; sender < PASTERS; ++sender) {
            crowd[sender].peer->send_to(
                server.port, padded("m" + std::to_string(sender) + ":" + std::to_string(line), MESSAGE_SIZE));
        }
    };
    send_signal(server.process, SIGSTOP);
    for (int line = 1; line <= PACE_BURST; ++line) send_line(line);
    send_signal(server.process, SIGCONT);
    for (int line = PACE_BURST + 1; line <= LINES; ++line) {
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 / PACE_RATE));
        send_line(line);
    }
    for (Participant& p : crowd) p.expected = (PASTERS - 1) * LINES;
    ASSERT_TRUE(collect(crowd, [&](Participant& p, const std::string& line) { heard(p, line); }));
    for (const Participant& p : crowd) {
        for (const auto& [sender, last] : p.last_seen) EXPECT_EQ(last, LINES) << sender << " to " << p.name;
    }
    pump(server.process, 100ms);
    EXPECT_EQ(server.process.err, "") << "nothing dropped";
}

TEST_P(Load, HostileTrafficNeverStopsTheChatNorReachesATerminal)
{
    std::mt19937 random(20261220);
    const auto random_datagram = [&] {
        std::string bytes(std::uniform_int_distribution<std::size_t>(0, 2000)(random), '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        return bytes;
    };

    // Two real clients, so that their terminals can be checked, register first.
    std::vector<Process> clients;
    for (const EditionUnderTest* client_edition : {&PLAIN, &STYLED}) {
        clients.push_back(spawn({client_edition->client, "127.0.0.1", std::to_string(server.port)}));
        // A name each, so that both hold a slot and the table is full.
        type(clients.back(), std::string("watcher ") + client_edition->label + "\n");
        ASSERT_TRUE(wait_for_output(clients.back(), "Your username: "));
    }
    constexpr int CLEAN = 48;
    constexpr int HOSTILE = 14;
    std::vector<Participant> crowd(CLEAN + HOSTILE);
    for (int i = 0; i < CLEAN; ++i) join(crowd[i], "p" + std::to_string(i));
    for (int i = CLEAN; i < CLEAN + HOSTILE; ++i) join(crowd[i], "h\033[2J\x07" + std::to_string(i));
    std::vector<std::unique_ptr<UdpPeer>> strangers;  // hundreds of unregistered ports
    for (int i = 0; i < 300; ++i) strangers.push_back(std::make_unique<UdpPeer>());

    std::vector<int> sent(CLEAN, 0);
    std::size_t stranger = 0;
    for (int batch = 0; batch < 60; ++batch) {
        for (int k = 0; k < 8; ++k) {
            const int sender = (batch * 8 + k) % CLEAN;
            crowd[sender].peer->send_to(
                server.port, padded("m" + std::to_string(sender) + ":" + std::to_string(++sent[sender]), MESSAGE_SIZE));
            for (Participant& p : crowd) p.expected += &p == &crowd[sender] ? 0 : 1;
        }
        for (int k = 0; k < 4; ++k) {
            Participant& sender = crowd[CLEAN + (batch * 4 + k) % HOSTILE];
            const std::string bytes = random_datagram();
            sender.peer->send_to(server.port, bytes);
            // Longer than a line, a sealed datagram is cut and its seal lost:
            // from a proven session's address, it is dropped as anyone's.
            const bool relayed =
                bytes.size() <= MESSAGE_SIZE && (edition() == Edition::plain || (!bytes.empty() && bytes[0] != '\0'));
            for (Participant& p : crowd) p.expected += relayed && &p != &sender ? 1 : 0;
        }
        for (int k = 0; k < 20; ++k) strangers[stranger++ % strangers.size()]->send_to(server.port, random_datagram());
        for (Process& client : clients) drain(client);
        ASSERT_TRUE(collect(crowd,
                            [&](Participant& p, const std::string& line) {
                                EXPECT_TRUE(terminal_safe(line, true)) << line;
                                std::string name;
                                std::string message;
                                ASSERT_TRUE(parse(line, &name, &message)) << line;
                                if (name[0] == 'p') heard(p, line);
                            }))
            << "lines lost in batch " << batch;
    }
    for (int s = 0; s < CLEAN; ++s) EXPECT_EQ(crowd[(s + 1) % CLEAN].last_seen["p" + std::to_string(s)], sent[s]);
    EXPECT_FALSE(wait_exit(server.process, 0ms)) << "the server stays up";

    const std::string last =
        "m" + std::to_string((60 * 8 - 1) % CLEAN) + ":" + std::to_string(sent[(60 * 8 - 1) % CLEAN]);
    for (Process& client : clients) {
        ASSERT_TRUE(wait_for_output(client, last));
        std::istringstream lines(client.out.substr(client.out.find("Your username: ")));
        for (std::string line; std::getline(lines, line);) EXPECT_TRUE(terminal_safe(line, true)) << line;
    }
    if (edition() == Edition::styled) {
        std::istringstream log(read_file(directory.file("quorvale.log")));
        std::size_t count = 0;
        for (std::string line; std::getline(log, line); ++count) {
            EXPECT_EQ(line.rfind("[ i ] ", 0), 0u) << line;
            EXPECT_TRUE(terminal_safe(line, false)) << line;
        }
        EXPECT_GT(count, 60u * 8 * 63);
        std::istringstream echo(read_file(directory.file("console")));
        for (std::string line; std::getline(echo, line);) EXPECT_TRUE(terminal_safe(line, true)) << line;
    }
}

TEST_P(Load, AServerStoppedAndContinuedMidTrafficCarriesOn)
{
    std::vector<Participant> pair(2);
    join(pair[0], "p0");
    join(pair[1], "p1");
    int sequence = 0;
    const auto say = [&](int count) {
        for (int i = 0; i < count; ++i) {
            pair[0].peer->send_to(server.port, padded("m0:" + std::to_string(++sequence), MESSAGE_SIZE));
        }
        // The speaker's own count stays at 0, so collect waits for the listener alone.
        pair[1].expected += static_cast<std::size_t>(count);
    };
    const auto hear = [&] { return collect(pair, [&](Participant& p, const std::string& line) { heard(p, line); }); };
    say(5);
    ASSERT_TRUE(hear());
    send_signal(server.process, SIGSTOP);
    say(20);
    // The datagrams sent meanwhile wait in the stopped server's socket buffer, which the kernel
    // fills without the process; 20 are few enough to fit.
    EXPECT_TRUE(pair[1].peer->silent_for(300ms)) << "stopped";
    send_signal(server.process, SIGCONT);
    ASSERT_TRUE(hear()) << "every line sent while it was stopped";
    say(5);
    ASSERT_TRUE(hear());
    // 5 + 20 + 5 lines under one running sequence, so a line lost or repeated across the stop
    // would have broken the order before this.
    EXPECT_EQ(pair[1].last_seen["p0"], 30);
}

INSTANTIATE_TEST_SUITE_P(Editions, Load, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace

// A person is a session, not an address: once a participant proved it
// receives, nothing written from its address without its seal counts, a
// report that its port is closed or a claim on its name is checked with a
// challenge only the session can answer, and a session that writes from a
// new address moves there once that address answers.
#include "protocol/answers.hpp"
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr Millis QUIET = 300ms;
// Past the server's first five seconds, in which those it takes back are
// told as a list, from a start a moment before.
constexpr Millis RESTART_SECONDS = 6000ms;

const std::string IN_USE = "[-] the name alice is in use: not logged in";
const std::string FULL = "[-] the chat is full (64 participants): not logged in";

class Sessions : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    void SetUp() override { server = start_server(GetParam(), {.directory = directory.path}); }

    Edition edition() const { return GetParam().edition; }

    std::unique_ptr<UdpPeer> join(const std::string& name, const std::string& address = "127.0.0.1")
    {
        auto peer = std::make_unique<UdpPeer>(address);
        const std::string answer = log_in(*peer, server.port, name);
        EXPECT_EQ(answer.rfind("[+] logged in as " + name + " ", 0), 0u) << answer;
        return peer;
    }

    void say(const UdpPeer& peer, const std::string& text) const
    {
        peer.send_to(server.port, padded(text, MESSAGE_SIZE));
    }

    static std::string line_for(const UdpPeer& peer)
    {
        const std::optional<Datagram> d = peer.receive();
        return d ? mask_times(text_of(d->bytes)) : "<none>";
    }

    // Another socket that carries peer's session, as its client does once a
    // NAT or a new network gives it another address or port.
    static std::unique_ptr<UdpPeer> moved(const UdpPeer& peer, const std::string& address)
    {
        auto next = std::make_unique<UdpPeer>(address);
        next->token = peer.token;
        next->run = peer.run;
        next->server_port = peer.server_port;
        return next;
    }

    ScratchDirectory directory;
    RunningServer server;
};

TEST_P(Sessions, NothingForgedFromAProvenParticipantsAddressChangesWhoSheIs)
{
    if (geteuid() != 0) GTEST_SKIP() << "forging a source or an ICMP report takes a raw socket";
    const auto alice = join("alice");
    const auto bob = join("bob");
    std::string wrong = alice->token;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const auto from_her = [&](const std::string& bytes) {
        return [&, bytes] { send_forged("127.0.0.1", alice->port, server.port, bytes); };
    };
    const struct {
        const char* what;
        std::function<void()> forge;
        Millis settle;  // how long what it may start takes
    } forgeries[] = {
        {"her host's report that her port is closed",
         [&] { send_forged_unreachable("127.0.0.1", server.port, alice->port); }, CHECKED},
        {"a login under her name", from_her(padded("alice", USERNAME_SIZE)), QUIET},
        {"a login under another name", from_her(padded("zz", USERNAME_SIZE)), QUIET},
        {"a /who", from_her(padded("/who", MESSAGE_SIZE)), QUIET},
        {"a line without her seal", from_her(padded("forged", MESSAGE_SIZE)), QUIET},
        {"a line sealed with a wrong token",
         from_her(sealed(padded("forged", MESSAGE_SIZE), SealKind::line, wrong, alice->run)), QUIET},
    };
    for (const auto& f : forgeries) {
        f.forge();
        EXPECT_TRUE(alice->silent_for(f.settle)) << f.what << ": no answer, no welcome, no notice to her";
        EXPECT_TRUE(bob->silent_for(0ms)) << f.what << ": nothing relayed";
        say(*alice, std::string("still alice after ") + f.what);
        EXPECT_EQ(line_for(*bob), expected_line(edition(), "alice", std::string("still alice after ") + f.what));
        say(*bob, "hi alice");
        EXPECT_EQ(line_for(*alice), expected_line(edition(), "bob", "hi alice")) << f.what;
        const UdpPeer claimant;
        EXPECT_EQ(log_in(claimant, server.port, "alice"), IN_USE) << f.what;
    }
    const std::vector<std::string> joined{"[+] bob is here"};
    EXPECT_TRUE(bob->notices.empty()) << ::testing::PrintToString(bob->notices);
    for (const std::string& notice : alice->notices) {
        EXPECT_TRUE(notice == joined[0] || notice == "[-] someone tried to log in as alice") << notice;
    }
    ASSERT_TRUE(wait_until([&] {
        pump(server.process, 20ms);
        return server.process.err.find("without its session's seal") != std::string::npos;
    })) << "the operator is told";
}

TEST_P(Sessions, AProvenSessionSilentForTwoMinutesIsFreedWhateverComesWithoutItsSeal)
{
    ScratchDirectory elsewhere;
    RunningServer fast =
        start_server(GetParam(), {.directory = elsewhere.path, .environment = {"LD_PRELOAD=" FAST_CLOCK}});
    UdpPeer alice;
    UdpPeer bob;
    ASSERT_EQ(log_in(alice, fast.port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, fast.port, "bob"), welcome("bob", 1));
    // Three minutes on this clock: bob keeps his session alive, and someone
    // keeps sending alice's refresh from her address, without her seal.
    for (int i = 0; i < 30; ++i) {
        alice.send_raw(fast.port, padded("alice", USERNAME_SIZE));
        bob.send_to(fast.port, padded("bob", USERNAME_SIZE));
        std::this_thread::sleep_for(100ms);
    }
    while (bob.receive(100ms)) {
    }
    ASSERT_FALSE(bob.notices.empty());
    EXPECT_EQ(bob.notices[0], "[-] alice has left (silent for two minutes)");
}

TEST_P(Sessions, TheServerAnswersTheChallengeOfASessionItHoldsAndNoOneElses)
{
    const auto alice = join("alice");
    alice->send_sealed(server.port, SealKind::challenge, "", 0x1234567890ULL);
    const std::optional<Datagram> reply = alice->receive_any();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->sealed);
    EXPECT_EQ(reply->seal.kind, SealKind::reply);
    EXPECT_EQ(reply->seal.number, 0x1234567890ULL);
    EXPECT_EQ(std::string(seal_token(reply->seal)), alice->token);
    EXPECT_EQ(reply->bytes, "") << "the seal alone";
    std::string wrong = alice->token;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    alice->send_raw(server.port, sealed("", SealKind::challenge, wrong, alice->run, 7));
    EXPECT_FALSE(alice->receive_any(QUIET)) << "a wrong token draws nothing";
    const UdpPeer stranger;
    stranger.send_raw(server.port, sealed("", SealKind::challenge, wrong, alice->run, 8));
    EXPECT_FALSE(stranger.receive_any(QUIET)) << "nor from a socket the table does not hold";
}

TEST_P(Sessions, ASessionThatMovesKeepsItsNameAndItsLinesAndNoOneSeesItLeave)
{
    std::vector<std::unique_ptr<UdpPeer>> alice;
    alice.push_back(join("alice", "127.0.0.2"));
    const auto bob = join("bob");
    for (const char* address : {"127.0.0.3", "127.0.0.3", "127.0.0.2"}) {
        const UdpPeer& before = *alice.back();
        alice.push_back(moved(before, address));
        const UdpPeer& now = *alice.back();
        const std::string where = std::string(address) + ":" + std::to_string(now.port);
        say(now, "now at " + where);
        EXPECT_EQ(line_for(*bob), expected_line(edition(), "alice", "now at " + where)) << "taken as hers at once";
        EXPECT_TRUE(now.silent_for(QUIET)) << where << ": it answers the server's challenge";
        say(*bob, "to " + where);
        EXPECT_EQ(line_for(now), expected_line(edition(), "bob", "to " + where));
        EXPECT_TRUE(before.silent_for(0ms)) << "the old address gets nothing more";
    }
    say(*alice.back(), "/who");
    EXPECT_EQ(text_of(alice.back()->receive()->bytes), "[+] here: alice, bob (2)");
    EXPECT_TRUE(bob->notices.empty()) << ::testing::PrintToString(bob->notices);
}

TEST_P(Sessions, AMoveIsMadeOnlyOnceTheNewAddressAnswers)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    const auto elsewhere = moved(*alice, "127.0.0.3");
    elsewhere->answers_challenges = false;
    say(*elsewhere, "from elsewhere");
    EXPECT_EQ(line_for(*bob), expected_line(edition(), "alice", "from elsewhere"));
    std::this_thread::sleep_for(CHECKED);
    say(*bob, "where are you?");
    EXPECT_EQ(line_for(*alice), expected_line(edition(), "bob", "where are you?")) << "still at her own address";
    int challenges = 0;
    while (const std::optional<Datagram> d = elsewhere->receive_any(0ms)) {
        EXPECT_TRUE(d->sealed && d->seal.kind == SealKind::challenge && d->bytes.empty()) << text_of(d->bytes);
        ++challenges;
    }
    EXPECT_GE(challenges, 1) << "it was challenged";
    EXPECT_LE(challenges, 3) << "a few times, for one datagram";
}

TEST_P(Sessions, ANameGoesToItsClaimantWhenItsHolderAnswersNoChallenge)
{
    const auto witness = join("witness");
    witness->hears_notices = true;
    auto alice = join("alice");
    EXPECT_EQ(text_of(witness->receive()->bytes), "[+] alice is here");
    alice->answers_challenges = false;  // her client ended where no report comes back
    std::this_thread::sleep_for(CHECKED);
    UdpPeer restarted;
    restarted.send_to(server.port, padded("alice", USERNAME_SIZE));
    const std::optional<Datagram> told = restarted.receive();
    ASSERT_TRUE(told);
    EXPECT_EQ(text_of(told->bytes), IN_USE) << "for now: its client holds its lines for the name";
    UdpPeer squatter;
    EXPECT_EQ(log_in(squatter, server.port, "alice"), IN_USE) << "the name goes to who asked first";
    restarted.send_to(server.port, padded("alice", USERNAME_SIZE));  // its client tries again meanwhile
    const std::optional<Datagram> welcomed = restarted.receive(CHECKED);
    ASSERT_TRUE(welcomed);
    EXPECT_EQ(text_of(welcomed->bytes), welcome("alice", 1));
    ASSERT_TRUE(prove(restarted, *welcomed, server.port));
    EXPECT_EQ(text_of(witness->receive()->bytes), "[-] alice has left (it did not answer when its name was claimed)");
    EXPECT_EQ(text_of(witness->receive()->bytes), "[+] alice is here");
    say(restarted, "back");
    EXPECT_EQ(mask_times(text_of(witness->receive()->bytes)), expected_line(edition(), "alice", "back"));
    EXPECT_EQ(log_in(squatter, server.port, "alice"), IN_USE);
}

TEST_P(Sessions, AHolderThatAnswersKeepsItsNameAndItsClaimantIsRefused)
{
    const auto alice = join("alice");
    EXPECT_TRUE(alice->silent_for(CHECKED));  // not heard from lately
    const UdpPeer claimant;
    claimant.send_to(server.port, padded("alice", USERNAME_SIZE));
    EXPECT_TRUE(alice->silent_for(QUIET)) << "she answers the challenge";
    const std::optional<Datagram> refused = claimant.receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ(text_of(refused->bytes), IN_USE);
    EXPECT_EQ(alice->notices, std::vector<std::string>{"[-] someone tried to log in as alice"});
}

// Logins that never prove, from ports of hosts that send no reports (the
// sockets are there and never read): forged, or the flood of a tool.
struct Ghosts {
    std::vector<std::unique_ptr<UdpPeer>> sockets;
    std::size_t next = 0;
    Ghosts(int hosts, int per_host)
    {
        for (int h = 0; h < hosts; ++h) {
            for (int i = 0; i < per_host; ++i) {
                sockets.push_back(std::make_unique<UdpPeer>("127.0.1." + std::to_string(10 + h)));
            }
        }
    }
    void log_in_next(std::uint16_t port)
    {
        const UdpPeer& ghost = *sockets[next % sockets.size()];
        ghost.send_to(port, padded("ghost" + std::to_string(next), USERNAME_SIZE));
        ++next;
    }
};

// Whether a login of name from peer, sent again each 300 ms as a client
// does, is welcomed (and proved) before `within` has passed.
bool let_in(const UdpPeer& peer, std::uint16_t port, const std::string& name, Millis within)
{
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        peer.send_to(port, padded(name, USERNAME_SIZE));
        const std::optional<Datagram> answer = peer.receive(300ms);
        if (answer && text_of(answer->bytes).rfind("[+] logged in as " + name + " ", 0) == 0) {
            return prove(peer, *answer, port);
        }
    }
    return false;
}

TEST_P(Sessions, LoginsThatNeverProveShutNoNewcomerOutAndAreNeverAnnounced)
{
    const struct {
        const char* what;
        int hosts;
        bool full;
        Millis within;
    } fills[] = {
        {"63 logins from ports of one host, which keeps four", 1, false, 500ms},
        {"70 logins from 70 hosts, the oldest of which goes after a second", 70, true, 3000ms},
    };
    for (const auto& fill : fills) {
        ScratchDirectory scratch;
        const RunningServer fresh = start_server(GetParam(), {.directory = scratch.path});
        UdpPeer alice;
        ASSERT_EQ(log_in(alice, fresh.port, "alice"), welcome("alice", 0));
        Ghosts ghosts(fill.hosts, fill.hosts == 1 ? 63 : 1);
        for (std::size_t i = 0; i < ghosts.sockets.size(); ++i) ghosts.log_in_next(fresh.port);
        std::this_thread::sleep_for(100ms);
        const UdpPeer probe;  // of another make
        EXPECT_EQ(log_in_unproven(probe, fresh.port, "probe") == FULL, fill.full) << fill.what;
        const UdpPeer newcomer;
        EXPECT_TRUE(let_in(newcomer, fresh.port, "newcomer", fill.within)) << fill.what;
        newcomer.send_sealed(fresh.port, SealKind::leave, "");
        EXPECT_TRUE(alice.silent_for(QUIET));
        EXPECT_EQ(alice.notices, (std::vector<std::string>{"[+] newcomer is here", "[-] newcomer has left (quit)"}))
            << fill.what;
    }
}

TEST_P(Sessions, NewcomersGetInWithinSecondsWhileLoginsThatNeverProveComeFiftyASecond)
{
    const auto alice = join("alice");
    Ghosts ghosts(100, 2);
    for (int i = 0; i < 63; ++i) ghosts.log_in_next(server.port);  // the table is full
    constexpr std::size_t NEWCOMERS = 6;
    struct Newcomer {
        UdpPeer peer;
        std::chrono::steady_clock::time_point asked;
        Millis waited{-1};
    };
    std::vector<std::unique_ptr<Newcomer>> newcomers;
    std::size_t in = 0;
    const auto start = std::chrono::steady_clock::now();
    // A tick of 100 ms: five logins that never prove (50 a second), a newcomer
    // every second, and each newcomer not yet in tries again, as a client does.
    for (int tick = 0; in < NEWCOMERS && tick < 200; ++tick) {
        for (int i = 0; i < 5; ++i) ghosts.log_in_next(server.port);
        if (tick % 10 == 0 && newcomers.size() < NEWCOMERS) {
            newcomers.push_back(std::make_unique<Newcomer>());
            newcomers.back()->asked = std::chrono::steady_clock::now();
        }
        for (std::size_t n = 0; n < newcomers.size(); ++n) {
            Newcomer& newcomer = *newcomers[n];
            if (newcomer.waited >= 0ms) continue;
            const std::string name = "n" + std::to_string(n);
            if (tick % 3 == 0) newcomer.peer.send_to(server.port, padded(name, USERNAME_SIZE));
            const std::optional<Datagram> answer = newcomer.peer.receive(0ms);
            if (!answer || text_of(answer->bytes).rfind("[+] logged in as " + name + " ", 0) != 0) continue;
            ASSERT_TRUE(prove(newcomer.peer, *answer, server.port));
            newcomer.waited = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - newcomer.asked);
            ++in;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 5s) << "the logins went on while the newcomers came";
    ASSERT_EQ(in, NEWCOMERS);
    for (const auto& newcomer : newcomers) EXPECT_LT(newcomer->waited, 4000ms) << "each gets in within seconds";
    EXPECT_TRUE(alice->silent_for(QUIET));
    for (const std::string& notice : alice->notices) {
        EXPECT_EQ(notice.find("ghost"), std::string::npos) << notice;
    }
    EXPECT_EQ(alice->notices.size(), NEWCOMERS) << "the newcomers' joins alone";
}

TEST_P(Sessions, OneAddressThatAlternatesLoginsIsToldOnceAndARealJoinByName)
{
    const auto witness = join("witness");
    const UdpPeer alternating;
    constexpr int LOGINS = 8;  // within the welcomes one address and port is given a second
    for (int i = 0; i < LOGINS; ++i) {
        const std::string name = i % 2 == 0 ? "x" : "y";
        ASSERT_EQ(log_in(alternating, server.port, name).rfind("[+] logged in as " + name + " ", 0), 0u) << i;
    }
    const auto bob = join("bob");
    EXPECT_TRUE(witness->silent_for(1500ms));  // past the summaries
    std::vector<std::string> named;
    std::size_t more_here = 0;
    std::size_t more_left = 0;
    for (const std::string& notice : witness->notices) {
        std::size_t n = 0;
        if (std::sscanf(notice.c_str(), "[+] %zu more are here", &n) == 1) {
            more_here += n;
        } else if (std::sscanf(notice.c_str(), "[-] %zu more have left", &n) == 1) {
            more_left += n;
        } else {
            named.push_back(notice);
        }
    }
    EXPECT_EQ(named, (std::vector<std::string>{"[+] x is here", "[-] x has left (another login came from its address)",
                                               "[+] bob is here"}));
    EXPECT_EQ(more_here, std::size_t{LOGINS - 1}) << "the rest counted";
    EXPECT_EQ(more_left, std::size_t{LOGINS - 2});
}

TEST_P(Sessions, ParticipantsTakenBackAfterARestartAreToldAsOneList)
{
    const auto witness = join("witness");  // new here: told as any join
    witness->hears_notices = true;
    // Clients of the run before: each logs in again with its old session,
    // which this run does not know.
    std::vector<std::unique_ptr<UdpPeer>> returning;
    for (const char* name : {"ann", "ben", "cy"}) {
        returning.push_back(std::make_unique<UdpPeer>());
        UdpPeer& peer = *returning.back();
        peer.token = std::string(TOKEN_LENGTH, 'a');
        peer.run = witness->run + 1;
        peer.server_port = server.port;
        peer.send_to(server.port, padded(name, USERNAME_SIZE));
        const std::optional<Datagram> welcomed = peer.receive();
        ASSERT_TRUE(welcomed);
        EXPECT_EQ(text_of(welcomed->bytes).rfind(std::string("[+] logged in as ") + name + " ", 0), 0u);
        ASSERT_TRUE(prove(peer, *welcomed, server.port));
    }
    // A line with an earlier run's session is refused, so that its client logs in again.
    UdpPeer late;
    late.token = std::string(TOKEN_LENGTH, 'b');
    late.run = witness->run + 1;
    late.server_port = server.port;
    late.send_to(server.port, padded("where was I", MESSAGE_SIZE));
    EXPECT_EQ(text_of(late.receive()->bytes), "[-] not logged in, line not relayed: where was I");
    const std::optional<Datagram> list = witness->receive(RESTART_SECONDS);
    ASSERT_TRUE(list);
    EXPECT_EQ(text_of(list->bytes), "[+] here: witness, ann, ben, cy (4)") << "no join each, one list";
    for (const auto& peer : returning) {
        const std::optional<Datagram> d = peer->receive();
        ASSERT_TRUE(d);
        EXPECT_EQ(text_of(d->bytes), "[+] here: witness, ann, ben, cy (4)");
    }
    const auto dan = join("dan");
    EXPECT_EQ(text_of(witness->receive()->bytes), "[+] dan is here") << "after the first seconds, joins as ever";
}

TEST_P(Sessions, AParticipantOfAnotherMakeChatsAsEverUnannouncedAndIsShownInWho)
{
    const auto alice = join("alice");
    const UdpPeer tool;  // a plain UDP socket: it never proves, nor seals anything
    ASSERT_EQ(log_in_unproven(tool, server.port, "tool"), welcome("tool", 1));
    tool.send_raw(server.port, "hi from a tool");
    EXPECT_EQ(line_for(*alice), expected_line(edition(), "tool", "hi from a tool"));
    say(*alice, "hi tool");
    const std::optional<Datagram> back = tool.receive();
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->sealed) << "it gets exactly what it always got";
    EXPECT_EQ(mask_times(text_of(back->bytes)), expected_line(edition(), "alice", "hi tool"));
    say(*alice, "/who");
    EXPECT_EQ(text_of(alice->receive()->bytes), "[+] here: alice, tool (2)");
    tool.send_raw(server.port, padded("tool2", USERNAME_SIZE));  // another name from its port: a new one there
    ASSERT_TRUE(tool.receive());
    EXPECT_TRUE(alice->silent_for(QUIET));
    EXPECT_TRUE(alice->notices.empty()) << "announced neither coming nor leaving: "
                                        << ::testing::PrintToString(alice->notices);
}

INSTANTIATE_TEST_SUITE_P(Editions, Sessions, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace

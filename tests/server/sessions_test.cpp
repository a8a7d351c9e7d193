// A person is a session, not an address: once a participant proved it
// receives, nothing written from its address without its seal counts, a
// report that its port is closed or a claim on its name is checked with a
// challenge only the session can answer, and a session that writes from a
// new address moves there once that address answers.
#include "protocol/answers.hpp"
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr Millis QUIET = 300ms;

const std::string IN_USE = "[-] the name alice is in use: not logged in";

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

INSTANTIATE_TEST_SUITE_P(Editions, Sessions, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace

// Who is who and who is here, as the real server of each edition tells it:
// a name held by one participant at a time, notices of who comes and goes
// (paced, then summarised), and the answer to /who.
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr Millis QUIET = 300ms;

class Presence : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    void SetUp() override { server = start_server(GetParam(), {.directory = directory.path}); }

    // A participant that hears the notices as datagrams, logged in and proven.
    std::unique_ptr<UdpPeer> join(const std::string& name)
    {
        auto peer = std::make_unique<UdpPeer>();
        peer->hears_notices = true;
        const std::string answer = log_in(*peer, server.port, name);
        EXPECT_EQ(answer.rfind("[+] logged in as " + name + " ", 0), 0u) << answer;
        return peer;
    }

    // The next datagram's text, checked to be sent at the text's length (the
    // server's own, never a line's 1024 bytes); "<none>" when none comes.
    static std::string notice_for(const UdpPeer& peer)
    {
        const std::optional<Datagram> d = peer.receive_any();
        if (!d) return "<none>";
        EXPECT_EQ(d->bytes.size(), text_of(d->bytes).size()) << "at the text's length: " << text_of(d->bytes);
        return text_of(d->bytes);
    }

    void ask_who(const UdpPeer& peer) const { peer.send_to(server.port, padded("/who", MESSAGE_SIZE)); }

    ScratchDirectory directory;
    RunningServer server;
};

TEST_P(Presence, ANameIsHeldByOneParticipantAtATime)
{
    const auto sam = join("sam");
    const struct {
        std::string name;
        std::string answer;
    } logins[] = {
        {"sam", "[-] the name sam is in use: not logged in"},
        {"Sam", welcome("Sam", 1)},  // byte for byte: case matters
        {"", welcome("", 2)},
    };
    std::vector<std::unique_ptr<UdpPeer>> peers;
    for (const auto& login : logins) {
        peers.push_back(std::make_unique<UdpPeer>());
        EXPECT_EQ(log_in(*peers.back(), server.port, login.name), login.answer) << login.name;
    }
    // The holder is told who tried its name, and of the others as they come.
    EXPECT_EQ(notice_for(*sam), "[-] someone tried to log in as sam") << "not told who: the operator's roster is";
    EXPECT_EQ(notice_for(*sam), "[+] Sam is here");
    EXPECT_EQ(notice_for(*sam), "[+]  is here");
    // Its own refresh is no conflict, and a proven participant's is not answered.
    sam->send_to(server.port, padded("sam", USERNAME_SIZE));
    EXPECT_TRUE(sam->silent_for(QUIET));
    sam->send_to(server.port, padded("still sam", MESSAGE_SIZE));
    EXPECT_EQ(mask_times(text_of(peers[1]->receive()->bytes)), expected_line(GetParam().edition, "sam", "still sam"));
    EXPECT_TRUE(peers[0]->silent_for(QUIET)) << "the refused claimant is not registered";
}

TEST_P(Presence, AHolderIsToldOfClaimsOnItsNameOnceASecondHoweverManyTry)
{
    const auto sam = join("sam");
    std::vector<std::unique_ptr<UdpPeer>> claimants;
    for (int i = 0; i < 5; ++i) {
        claimants.push_back(std::make_unique<UdpPeer>());
        claimants.back()->send_to(server.port, padded("sam", USERNAME_SIZE));
    }
    for (const auto& claimant : claimants) {
        const std::optional<Datagram> answer = claimant->receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(text_of(answer->bytes), "[-] the name sam is in use: not logged in") << "each claimant is answered";
    }
    EXPECT_EQ(notice_for(*sam), "[-] someone tried to log in as sam");
    EXPECT_TRUE(sam->silent_for(QUIET)) << "the holder is told of the first claim of the second alone";
}

TEST_P(Presence, ALeaveWithItsTokenFreesAtOnceAndOneWithoutItChangesNothing)
{
    const auto witness = join("witness");
    UdpPeer sam;
    std::string token;
    ASSERT_EQ(log_in(sam, server.port, "sam", &token), welcome("sam", 1));
    EXPECT_EQ(notice_for(*witness), "[+] sam is here");
    const auto leave = [](const std::string& with) { return sealed("", SealKind::leave, with); };
    std::string wrong = token;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    sam.send_raw(server.port, leave(wrong));
    sam.send_to(server.port, padded("still here", MESSAGE_SIZE));
    EXPECT_EQ(mask_times(text_of(witness->receive()->bytes)), expected_line(GetParam().edition, "sam", "still here"))
        << "no leave without its token";
    sam.send_raw(server.port, leave(token));
    EXPECT_EQ(notice_for(*witness), "[-] sam has left (quit)");
    sam.send_to(server.port, padded("gone", MESSAGE_SIZE));
    EXPECT_EQ(text_of(sam.receive()->bytes), "[-] not logged in, line not relayed: gone");
    EXPECT_TRUE(witness->silent_for(QUIET));
}

TEST_P(Presence, AHolderWhosePortClosedIsFreedAndItsNameTakenAtTheNextTry)
{
    const auto witness = join("witness");
    auto sam = std::make_unique<UdpPeer>();
    ASSERT_EQ(log_in(*sam, server.port, "sam"), welcome("sam", 1));
    EXPECT_EQ(notice_for(*witness), "[+] sam is here");
    sam->refuse_all();  // its client ended: its host answers the notice with a port unreachable
    const UdpPeer restarted;
    EXPECT_EQ(log_in(restarted, server.port, "sam"), "[-] the name sam is in use: not logged in");
    EXPECT_EQ(notice_for(*witness), "[-] sam has left (its port is closed)");
    EXPECT_EQ(log_in(restarted, server.port, "sam"), welcome("sam", 1));
    EXPECT_EQ(notice_for(*witness), "[+] sam is here");
}

TEST_P(Presence, TheOthersAreToldOfEachJoinAndEachLeaving)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    EXPECT_EQ(notice_for(*alice), "[+] bob is here");
    UdpPeer carol;
    ASSERT_EQ(log_in(carol, server.port, "carol"), welcome("carol", 2));
    for (const UdpPeer* other : {alice.get(), bob.get()}) EXPECT_EQ(notice_for(*other), "[+] carol is here");
    EXPECT_TRUE(carol.silent_for(QUIET));
    EXPECT_EQ(carol.notices, std::vector<std::string>{}) << "nobody is told of their own coming";

    // Another login under another name from carol's address: a new participant
    // there. One address is told joining once a minute, and leaving once: its
    // second join is counted in the summary.
    ASSERT_EQ(log_in(carol, server.port, "dave"), welcome("dave", 2));
    for (const UdpPeer* other : {alice.get(), bob.get()}) {
        EXPECT_EQ(notice_for(*other), "[-] carol has left (another login came from its address)");
        EXPECT_EQ(notice_for(*other), "[+] 1 more are here");
    }
    EXPECT_TRUE(carol.silent_for(QUIET));
    EXPECT_EQ(carol.notices, std::vector<std::string>{"[+] 1 more are here"})
        << "the newcomer is told neither of its coming by name nor of the leaving of the one it replaced";
    // A closed port: its report has the server check dave, who does not answer.
    carol.refuse_all();
    const auto eve = join("eve");  // from another address: told by name
    for (const UdpPeer* other : {alice.get(), bob.get()}) EXPECT_EQ(notice_for(*other), "[+] eve is here");
    EXPECT_EQ(mask_times(text_of(eve->receive(CHECKED)->bytes)), "[-] 1 more have left") << "dave, its second leave";
}

TEST_P(Presence, ManyJoinsAtOnceAreToldAFewASecondThenSummarised)
{
    const auto alice = join("alice");
    std::vector<std::unique_ptr<UdpPeer>> crowd;
    for (int i = 0; i < 20; ++i) {
        crowd.push_back(std::make_unique<UdpPeer>());
        log_in(*crowd.back(), server.port, "c" + std::to_string(i));  // each told as it proves
    }
    std::vector<std::string> heard;
    while (const std::optional<Datagram> d = alice->receive_any(2s)) heard.push_back(text_of(d->bytes));
    // Eight notices in the first second, alice's own join among them (told
    // to nobody), then one summary of the rest once the second has passed.
    ASSERT_EQ(heard.size(), 8u) << ::testing::PrintToString(heard);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(heard[i], "[+] c" + std::to_string(i) + " is here");
    EXPECT_EQ(heard[7], "[+] 13 more are here");
}

TEST_P(Presence, WhoAnswersTheAskerAloneWithTheNamesTheTableHolds)
{
    const auto alice = join("alice");
    ask_who(*alice);
    EXPECT_EQ(notice_for(*alice), "[+] here: alice (1)");
    ask_who(*alice);
    EXPECT_TRUE(alice->silent_for(QUIET)) << "at most one answer a second";

    // A full table: as many answers as its names need, each within a datagram.
    std::vector<std::unique_ptr<UdpPeer>> others;
    std::set<std::string> names{"alice"};
    for (int i = 1; i < 64; ++i) {
        const std::string name = "participant-with-a-long-name-" + std::to_string(i);
        others.push_back(join(name));
        names.insert(name);
    }
    std::this_thread::sleep_for(1s);
    ask_who(*alice);
    std::set<std::string> listed;
    std::string last;
    while (const std::optional<Datagram> d = alice->receive_any(2s)) {
        const std::string text = text_of(d->bytes);
        if (text.rfind("[+] here: ", 0) != 0) continue;  // the notices of the joins
        EXPECT_EQ(d->bytes.size(), text.size());
        EXPECT_LE(text.size(), MESSAGE_SIZE - 1);
        last = text;
        std::string names_text = text.substr(10);
        if (names_text.size() > 5 && names_text.substr(names_text.size() - 5) == " (64)") {
            names_text.resize(names_text.size() - 5);
        } else {
            ASSERT_EQ(names_text.back(), ',') << "all but the last end with a comma";
            names_text.pop_back();
        }
        std::stringstream split(names_text);
        for (std::string name; std::getline(split, name, ',');) listed.insert(name.substr(name[0] == ' ' ? 1 : 0));
    }
    EXPECT_EQ(listed, names);
    ASSERT_GE(last.size(), 5u);
    EXPECT_EQ(last.substr(last.size() - 5), " (64)");
    for (const auto& other : others) {
        while (const std::optional<Datagram> d = other->receive_any(0ms)) {
            EXPECT_NE(d->bytes.size(), MESSAGE_SIZE) << "/who is not relayed: " << text_of(d->bytes);
        }
    }
}

TEST_P(Presence, OnlyWhoItselfAsksWhoIsHereAndALineThatStartsWithItIsRelayed)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    EXPECT_EQ(notice_for(*alice), "[+] bob is here");
    for (const std::string text : {"/who is here?", "/who ", "/whom", "/WHO"}) {
        alice->send_to(server.port, padded(text, MESSAGE_SIZE));
        const std::optional<Datagram> d = bob->receive();
        ASSERT_TRUE(d) << text;
        EXPECT_EQ(mask_times(text_of(d->bytes)), expected_line(GetParam().edition, "alice", text));
    }
    EXPECT_TRUE(alice->silent_for(QUIET)) << "none of them is answered";
    ask_who(*alice);
    EXPECT_EQ(notice_for(*alice), "[+] here: alice, bob (2)") << "nor counted as the second's /who";
    EXPECT_TRUE(bob->silent_for(QUIET));
}

TEST_P(Presence, AParticipantGoneSilentIsToldToHaveLeft)
{
    // A server whose clock runs a minute a second: two minutes of silence are two seconds.
    RunningServer fast =
        start_server(GetParam(), {.directory = directory.path, .environment = {"LD_PRELOAD=" FAST_CLOCK}});
    UdpPeer alice;
    alice.hears_notices = true;
    UdpPeer bob;
    ASSERT_EQ(log_in(alice, fast.port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, fast.port, "bob"), welcome("bob", 1));
    EXPECT_EQ(notice_for(alice), "[+] bob is here");
    std::string told;
    EXPECT_TRUE(wait_until(
        [&] {
            // alice keeps herself alive, as her client would; bob says nothing.
            alice.send_to(fast.port, padded("alice", USERNAME_SIZE));
            if (const std::optional<Datagram> d = alice.receive_any(200ms)) told = text_of(d->bytes);
            return !told.empty();
        },
        10000ms));
    EXPECT_EQ(told, "[-] bob has left (silent for two minutes)");
}

INSTANTIATE_TEST_SUITE_P(Editions, Presence, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace

// A client in a session with a server of this system: its proof reaches the
// server though datagrams are lost, nothing from the server's address that
// lacks the session's seal changes what the client does, and the lines both
// ways are numbered: the server's shown in its order, each once, or their
// loss said; the user's sent again until the server takes them.
#include "protocol/answers.hpp"
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

const std::string TOKEN = "0123456789abcdef";
constexpr std::uint32_t RUN = 4242;

// A client of the edition under test, welcomed by a peer that stands for a
// server of this system and seals as one.
class Session : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    // A client logged in as alice, welcomed with the session's seal, or without one.
    Process welcomed(bool seal = true)
    {
        Process started = spawn({GetParam().client, "-n", "alice", "127.0.0.1", std::to_string(server.port)});
        std::optional<Datagram> login;
        // Past what an earlier client of the test sent as it ended.
        while ((login = server.receive()) && login->bytes.size() != USERNAME_SIZE) {
        }
        EXPECT_TRUE(login);
        if (!login) return started;
        client_port = login->from_port;
        server.send_to(client_port, seal ? sealed(welcome_text(), SealKind::welcome, TOKEN, RUN) : welcome_text());
        EXPECT_TRUE(wait_for_output(started, welcome_text() + "\n"));
        return started;
    }

    static std::string welcome_text() { return std::string(WELCOME_PREFIX) + "alice (others here: 1)"; }

    // Sends text to the client, sealed with the session.
    void send_sealed(const std::string& text) const
    {
        server.send_to(client_port, sealed(text, SealKind::text, TOKEN, RUN));
    }

    // The client's datagrams of a seal alone of kind within how_long, past its logins.
    int seals_within(SealKind kind, Millis how_long) const
    {
        int count = 0;
        const auto until = std::chrono::steady_clock::now() + how_long;
        while (const std::optional<Datagram> d = next_after_logins(
                   server, std::chrono::duration_cast<Millis>(until - std::chrono::steady_clock::now()))) {
            if (d->sealed && d->bytes.empty() && d->seal.kind == kind) ++count;
        }
        return count;
    }

    // The client's next datagram past its proofs and challenges, which are
    // answered (a challenge with its reply) or ignored.
    std::optional<Datagram> next_past_seals(bool reply, Millis timeout = PATIENCE) const
    {
        for (;;) {
            std::optional<Datagram> d = server.receive(timeout);
            if (!d || !d->sealed || !d->bytes.empty()) return d;
            if (reply && d->seal.kind == SealKind::challenge) {
                server.send_to(client_port, sealed("", SealKind::reply, TOKEN, RUN, d->seal.number));
            }
        }
    }

    // Sends a line of the server's, numbered in its run, of index previous
    // in the session, acknowledging the client's lines up to acked.
    void send_numbered(const std::string& text, std::uint64_t number, std::uint64_t previous,
                       std::uint64_t acked = 0) const
    {
        server.send_to(client_port, sealed(text, SealKind::text, TOKEN, RUN, number, previous, acked));
    }

    // A seal alone of the server's: an acknowledgement, a newest, a gone.
    void send_seal(SealKind kind, std::uint64_t number, std::uint64_t previous, std::uint64_t acked) const
    {
        server.send_to(client_port, sealed("", kind, TOKEN, RUN, number, previous, acked));
    }

    // The client's next sealed datagram of kind within timeout, past all else.
    std::optional<Datagram> next_of_kind(SealKind kind, Millis timeout = PATIENCE) const
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (const std::optional<Datagram> d =
                   server.receive(std::chrono::duration_cast<Millis>(until - std::chrono::steady_clock::now()))) {
            if (d->sealed && d->seal.kind == kind) return d;
        }
        return std::nullopt;
    }

    // Whether the client's standard error shows needle within timeout.
    bool wait_for_notice(const std::string& needle, Millis timeout = PATIENCE)
    {
        return wait_until([&] { return client.err.find(needle) != std::string::npos; }, timeout,
                          [&] { pump(client, 20ms); });
    }

    UdpPeer server;
    Process client;
    std::uint16_t client_port = 0;
};

// How often needle is in text.
int count_of(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

const std::string OTHER_TOKEN = "fedcba9876543210";

std::string refusal(const std::string& text) { return std::string(REFUSAL_PREFIX) + text; }
std::string in_use(const std::string& name) { return std::string(IN_USE_PREFIX) + name + std::string(IN_USE_SUFFIX); }
std::string welcome_as(const std::string& name) { return std::string(WELCOME_PREFIX) + name + " (others here: 1)"; }

TEST_P(Session, ALostProofGoesAgainUntilTheServerSealsAndNoMoreAfter)
{
    client = welcomed();
    // The proof that answered the welcome, and the one a quarter of a second
    // later, are lost: the server seals nothing.
    for (int lost = 0; lost < 3; ++lost) {
        const std::optional<Datagram> proof = next_after_logins(server, 2000ms);
        ASSERT_TRUE(proof) << lost;
        EXPECT_TRUE(proof->sealed && proof->bytes.empty()) << lost;
        EXPECT_EQ(proof->seal.kind, SealKind::proof) << lost;
        EXPECT_EQ(seal_token(proof->seal), TOKEN) << lost;
        EXPECT_EQ(proof->seal.run, RUN) << lost;
    }
    // The third reached it, and it seals what it sends from then on.
    send_sealed("[+] bob is here");
    ASSERT_TRUE(wait_for_output(client, "[+] bob is here\n"));
    EXPECT_EQ(seals_within(SealKind::proof, 2500ms), 0) << "two more would have gone by now";
}

TEST_P(Session, SpoofedAnswersChangeNothingWhileTheServerRepliesToTheChallenge)
{
    client = welcomed();
    send_sealed("[+] bob is here");  // the server has the proof
    ASSERT_TRUE(wait_for_output(client, "[+] bob is here\n"));
    type(client, "hello\n");
    const std::optional<Datagram> line = next_past_seals(true);
    ASSERT_TRUE(line);
    ASSERT_EQ(text_of(line->bytes), "hello");
    const struct {
        const char* what;
        std::string text;
        bool challenged;  // an answer the client would act on
    } cases[] = {
        {"a refusal of the line", refusal("hello"), true},
        {"a name in use", in_use("alice"), true},
        {"a welcome under another name", welcome_as("mallory"), true},
        {"a line", "mallory [12:00:00] : forged", false},
    };
    for (const auto& c : cases) {
        for (const bool wrong_token : {false, true}) {
            const std::string what = std::string(c.what) + (wrong_token ? ", sealed with another token" : "");
            server.send_raw(client_port,
                            wrong_token ? sealed(c.text, SealKind::welcome, OTHER_TOKEN, RUN + 1) : c.text);
            const std::optional<Datagram> challenge = server.receive(c.challenged ? PATIENCE : 400ms);
            ASSERT_EQ(challenge.has_value(), c.challenged) << what;
            if (!challenge) continue;
            EXPECT_TRUE(challenge->sealed && challenge->bytes.empty()) << what;
            EXPECT_EQ(challenge->seal.kind, SealKind::challenge) << what;
            EXPECT_EQ(seal_token(challenge->seal), TOKEN) << what;
            server.send_to(client_port, sealed("", SealKind::reply, TOKEN, RUN, challenge->seal.number));
        }
    }
    // Nothing but the keep-alive follows: no line again, no login before it.
    const std::optional<Datagram> next = next_past_seals(true, 7000ms);
    ASSERT_TRUE(next) << "the keep-alive goes on";
    EXPECT_EQ(text_of(next->bytes), "alice");
    EXPECT_EQ(next->bytes.size(), USERNAME_SIZE);
    EXPECT_GE(next->arrived_ns - line->arrived_ns, 4500000000) << "five seconds after the line, as ever";
    pump(client, 100ms);
    for (const char* shown : {"not relayed", "mallory", "in use"}) {
        EXPECT_EQ(client.out.find(shown), std::string::npos) << shown << " shown:\n" << client.out;
        EXPECT_EQ(client.err.find(shown), std::string::npos) << shown << " told:\n" << client.err;
    }
}

TEST_P(Session, AnAnswerNoReplyBeliesAfterAChallengeIsTakenAsTheRestartedServersAfterASecond)
{
    const struct {
        const char* what;
        std::string datagram;
        std::size_t size;  // of the next datagram past the challenges
        std::string text;  // its text
    } cases[] = {
        {"a refusal of the line: a login, then the line again", refusal("hello"), USERNAME_SIZE, "alice"},
        {"a name in use: the name tried again", in_use("alice"), USERNAME_SIZE, "alice"},
        {"a welcome of a new session: its proof", sealed(welcome_as("alice"), SealKind::welcome, OTHER_TOKEN, RUN + 1),
         0, ""},
    };
    for (const auto& c : cases) {
        client = Process();  // the last one ends first
        client = welcomed();
        type(client, "hello\n");
        const std::optional<Datagram> line = next_past_seals(false);
        ASSERT_TRUE(line) << c.what;
        ASSERT_EQ(text_of(line->bytes), "hello") << c.what;
        server.send_raw(client_port, c.datagram);
        const auto sent = std::chrono::steady_clock::now();
        int challenges = 0;
        std::optional<Datagram> next;
        while ((next = server.receive()) && next->sealed && next->seal.kind != SealKind::login &&
               (next->seal.kind != SealKind::proof || seal_token(next->seal) == TOKEN)) {
            if (next->seal.kind == SealKind::challenge) ++challenges;
        }
        ASSERT_TRUE(next) << c.what;
        EXPECT_GE(std::chrono::steady_clock::now() - sent, 900ms) << c.what << ": after the challenge's second";
        EXPECT_EQ(challenges, 3) << c.what;
        EXPECT_EQ(next->bytes.size(), c.size) << c.what;
        EXPECT_EQ(text_of(next->bytes), c.text) << c.what;
        if (c.size == 0) {
            EXPECT_EQ(seal_token(next->seal), OTHER_TOKEN) << c.what;
            EXPECT_EQ(next->seal.run, RUN + 1) << c.what;
        }
        if (c.datagram == refusal("hello")) {
            const std::optional<Datagram> again = next_past_seals(false);
            ASSERT_TRUE(again) << c.what;
            EXPECT_EQ(text_of(again->bytes), "hello") << c.what << ": sent again";
        }
    }
}

TEST_P(Session, AChallengeOfTheSessionIsRepliedToWithItsNumber)
{
    client = welcomed();
    server.send_to(client_port, sealed("", SealKind::challenge, TOKEN, RUN, 0x0123456789abcdefu));
    std::optional<Datagram> reply;
    while ((reply = next_after_logins(server)) && reply->seal.kind == SealKind::proof) {
    }
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->sealed && reply->bytes.empty());
    EXPECT_EQ(reply->seal.kind, SealKind::reply);
    EXPECT_EQ(reply->seal.number, 0x0123456789abcdefu);
    EXPECT_EQ(seal_token(reply->seal), TOKEN);
    EXPECT_EQ(reply->seal.run, RUN);
}

TEST_P(Session, AServerOfAnotherMakeIsBelievedAtOnce)
{
    client = welcomed(false);
    type(client, "hello\n");
    const std::optional<Datagram> line = next_after_logins(server);
    ASSERT_TRUE(line);
    ASSERT_EQ(text_of(line->bytes), "hello");
    server.send_raw(client_port, refusal("hello"));
    const auto refused = std::chrono::steady_clock::now();
    const std::optional<Datagram> login = server.receive();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->bytes, padded("alice", USERNAME_SIZE)) << "no challenge, no seal";
    EXPECT_LT(std::chrono::steady_clock::now() - refused, 900ms) << "at once";
    const std::optional<Datagram> again = server.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, padded("hello", MESSAGE_SIZE));
}

TEST_P(Session, LinesWithAGapAreShownInTheServersOrderEachOnceWhenTheAskIsAnswered)
{
    client = welcomed();
    send_numbered("bob: one", 11, 0);
    send_numbered("bob: three", 13, 2);
    const std::optional<Datagram> ask = next_of_kind(SealKind::ask);
    ASSERT_TRUE(ask) << "the gap is asked for";
    EXPECT_TRUE(ask->bytes.empty());
    EXPECT_EQ(ask->seal.number, 1u) << "from the index missing";
    EXPECT_EQ(ask->seal.previous, 2u) << "up to the one held";
    EXPECT_EQ(seal_token(ask->seal), TOKEN);
    send_numbered("bob: two", 12, 1);
    send_numbered("bob: two", 12, 1);  // the repair and a copy of it
    send_numbered("bob: one", 11, 0);
    send_numbered("bob: four", 14, 3);
    ASSERT_TRUE(wait_for_output(client, "bob: four\n"));
    pump(client, 200ms);
    EXPECT_NE(client.out.find("bob: one\nbob: two\nbob: three\nbob: four\n"), std::string::npos) << client.out;
    for (const char* line : {"bob: one", "bob: two"}) EXPECT_EQ(count_of(client.out, line), 1) << line;
    EXPECT_EQ(client.err.find("lost"), std::string::npos) << client.err;
}

TEST_P(Session, AGapNeverFilledIsSaidLostWithinASecondAndTheLinesAfterItShown)
{
    client = welcomed();
    send_numbered("bob: one", 1, 0);
    send_numbered("bob: four", 4, 3);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for_output(client, "bob: one\n"));
    ASSERT_TRUE(wait_for_output(client, "bob: four\n", 2000ms));
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_GE(shown - sent, 900ms) << "held for the gap's second";
    EXPECT_LT(shown - sent, 1800ms) << "not much longer";
    EXPECT_TRUE(wait_for_notice("[-] 2 lines lost\n"));
    EXPECT_EQ(count_of(client.err, "lost"), 1) << client.err;
}

TEST_P(Session, ANewestBeyondTheLinesSeenIsAskedForAndOneThatIsNotIsAnswered)
{
    client = welcomed();
    send_numbered("bob: one", 1, 0);
    ASSERT_TRUE(wait_for_output(client, "bob: one\n"));
    send_seal(SealKind::newest, 0, 1, 0);
    const std::optional<Datagram> has_all = next_of_kind(SealKind::ask);
    ASSERT_TRUE(has_all) << "nothing missing: an empty ask says so, and the tells stop";
    EXPECT_EQ(has_all->seal.number, 1u);
    EXPECT_EQ(has_all->seal.previous, 1u);
    send_seal(SealKind::newest, 0, 3, 0);
    const std::optional<Datagram> ask = next_of_kind(SealKind::ask);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->seal.number, 1u);
    EXPECT_EQ(ask->seal.previous, 3u);
}

TEST_P(Session, TheUsersLinesAreNumberedAndOneNotTakenGoesAgainAndIsToldUntilTaken)
{
    client = welcomed();
    send_seal(SealKind::ack, 0, 0, 0);  // a server that numbers, which has taken none yet
    type(client, "one\ntwo\nthree\n");
    for (const std::uint64_t number : {1u, 2u, 3u}) {
        const std::optional<Datagram> line = next_of_kind(SealKind::line);
        ASSERT_TRUE(line) << number;
        EXPECT_EQ(line->seal.number, number) << text_of(line->bytes);
        EXPECT_EQ(line->bytes.size(), MESSAGE_SIZE);
    }
    send_seal(SealKind::ack, 0, 0, 2);
    const std::optional<Datagram> again = next_of_kind(SealKind::line);
    ASSERT_TRUE(again) << "the line not taken goes again";
    EXPECT_EQ(text_of(again->bytes), "three");
    EXPECT_EQ(again->seal.number, 3u) << "under its number";
    ASSERT_TRUE(wait_for_notice("[-] not delivered yet: three\n", 5000ms)) << client.err;
    EXPECT_EQ(client.err.find("not delivered yet: two"), std::string::npos) << "taken";
    send_numbered("bob: seen", 1, 0, 3);  // any sealed datagram acknowledges
    ASSERT_TRUE(wait_for_output(client, "bob: seen\n"));
    while (server.receive(0ms)) {
    }
    EXPECT_FALSE(next_of_kind(SealKind::line, 2000ms)) << "nothing goes again once taken";
    EXPECT_EQ(count_of(client.err, "not delivered"), 1) << client.err;
}

TEST_P(Session, ARestartedServerIsSentTheLinesNotTakenRenumberedAndTheRestartIsSaidOnce)
{
    client = welcomed();
    send_seal(SealKind::ack, 0, 0, 0);
    type(client, "one\ntwo\n");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(next_of_kind(SealKind::line)) << i;
    send_seal(SealKind::ack, 0, 0, 1);
    // The new run's welcome, which the old session's challenge cannot belie.
    server.send_raw(client_port, sealed(welcome_as("alice"), SealKind::welcome, OTHER_TOKEN, RUN + 1));
    std::optional<Datagram> line;
    while ((line = next_of_kind(SealKind::line, 3000ms)) && seal_token(line->seal) != OTHER_TOKEN) {
    }
    ASSERT_TRUE(line) << "the line not taken goes to the new session";
    EXPECT_EQ(text_of(line->bytes), "two");
    EXPECT_EQ(line->seal.number, 1u) << "renumbered from 1";
    EXPECT_EQ(line->seal.run, RUN + 1);
    ASSERT_TRUE(wait_for_notice("[-] the server restarted: lines sent while it went down may be missing\n"));
    pump(client, 300ms);
    EXPECT_EQ(count_of(client.err, "restarted"), 1) << client.err;
}

TEST_P(Session, AServerOfAnotherMakeIsSentExactlyTheLinesAsEver)
{
    client = welcomed(false);
    type(client, "one\ntwo\nthree\n");
    for (const char* text : {"one", "two", "three"}) {
        const std::optional<Datagram> line = next_after_logins(server);
        ASSERT_TRUE(line) << text;
        EXPECT_FALSE(line->sealed) << text;
        EXPECT_EQ(line->bytes, padded(text, MESSAGE_SIZE));
    }
    EXPECT_FALSE(next_after_logins(server, 1500ms)) << "each once, and nothing else";
}

INSTANTIATE_TEST_SUITE_P(Editions, Session, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace

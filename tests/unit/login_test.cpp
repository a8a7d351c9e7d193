// Staying logged in: what the server's answers and the system's reports make
// the client send, by the clock.
#include "client/login.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the login state by hand, with no socket and no clock: each call that depends on time is
// given one built from START. A test makes a fresh Login, records what the client sent with
// login_sent and piece_sent, feeds it server datagrams through heard, then asks what is due, what
// goes again and which seals go out. sealed and refusal build the datagrams, and heard splits them
// before login_heard sees them. Calls that hand out one item at a time, such as login_next_resend,
// login_released and login_seal_due, are drained in loops. START lies far above 0, which
// login_next_event_ns gives for "at once".
constexpr std::int64_t START = 1000 * SECOND_NS;

// The prefix, then the text of the piece that was not taken. The client finds the piece by that
// text alone, so a test must pass it as the server would show it. The result has no seal; wrap it
// in sealed to add one.
std::string refusal(const std::string& text) { return std::string(REFUSAL_PREFIX) + text; }

// A datagram's text: up to its first NUL byte, and so without its seal.
std::string text_of(const std::string& datagram) { return datagram.substr(0, datagram.find('\0')); }

// A datagram from the server, as the client receives it: its seal, if it
// has one, and before it the text, up to its first NUL byte.
bool heard(Login* login, const std::string& datagram, std::int64_t now)
{
    Seal seal{};
    const bool sealed = read_seal(datagram.data(), datagram.size(), &seal);
    // The seal takes the last SEAL_SIZE bytes, behind the text, so it is cut off first. "bob : hi"
    // with a seal leaves 8 bytes, a seal alone leaves an empty text, and an unsealed datagram
    // stays whole.
    const std::string body = datagram.substr(0, datagram.size() - (sealed ? SEAL_SIZE : 0));
    // A null seal tells login_heard that the datagram had none. Without a NUL, find gives npos and
    // the whole body is kept. The result is whether the text is to be shown to the user now.
    return login_heard(login, sealed ? &seal : nullptr, body.substr(0, body.find('\0')), now);
}

// text, sealed as kind with token, run, number and acked.
std::string sealed(const std::string& text, SealKind kind, const std::string& token, std::uint32_t run = 7,
                   std::uint64_t number = 0, std::uint64_t acked = 0)
{
    // The token starts zeroed, because the copy below adds no terminating NUL and would leave the
    // rest of the field as it was if the token were shorter than TOKEN_LENGTH.
    Seal seal{kind, run, number, 0, acked, {}};
    token.copy(seal.token, TOKEN_LENGTH);
    char bytes[SEAL_SIZE];
    write_seal(bytes, seal);
    // The length is given because the seal is binary: it may hold NUL bytes and is not ended by
    // one, so a plain C string would be cut short or run past the array.
    return text + std::string(bytes, SEAL_SIZE);
}

// The pieces to go again, in the order the client would send them. Asking takes them: a second
// call gives an empty list until a new refusal or a new name marks more, so a test may check each
// batch only once.
std::vector<std::string> resends(Login* login)
{
    std::vector<std::string> texts;
    while (const SentPiece* piece = login_next_resend(login)) texts.emplace_back(piece->text, piece->length);
    return texts;
}

// A refusal is matched against the recorded pieces, marks the named one and those after it, and
// makes a login due. Only a refusal that leads to nothing is shown to the user; one the client
// acts on stays hidden.
TEST(Login, ARefusedPieceAndEveryLaterOneGoAgainOnceAfterALogin)
{
    auto login = std::make_unique<Login>();
    login_sent(login.get(), START);
    EXPECT_TRUE(heard(login.get(), std::string(WELCOME_PREFIX) + "al (others here: 0)", START));
    // Sent before the refused piece, so it must be missing from the resends below.
    piece_sent(login.get(), "old", START);
    piece_sent(login.get(), "hello", START + SECOND_NS);
    // Control characters must come back unchanged when the piece goes again, even though a refusal
    // would not show them as they are.
    piece_sent(login.get(), "tab\there\r", START + SECOND_NS);
    piece_sent(login.get(), "third", START + SECOND_NS);
    const std::int64_t now = START + 2 * SECOND_NS;
    EXPECT_TRUE(heard(login.get(), refusal("nothing sent"), now)) << "shown: it names nothing sent";
    EXPECT_FALSE(login_due(login.get(), now));
    EXPECT_FALSE(heard(login.get(), refusal("hello"), now)) << "not shown";
    EXPECT_FALSE(heard(login.get(), refusal("third"), now)) << "come with it, of a piece to go again: not shown";
    EXPECT_TRUE(login_due(login.get(), now));
    // The login is recorded before the pieces are taken, in the order the client sends them: the
    // server has to know the client again before it accepts its lines.
    login_sent(login.get(), now);
    EXPECT_EQ(resends(login.get()), (std::vector<std::string>{"hello", "tab\there\r", "third"}));
    EXPECT_TRUE(heard(login.get(), refusal("hello"), now)) << "each goes again once";
}

TEST(Login, ARefusalNamesAPieceAsTheServerShowsItAndOnlyWithinHalfAMinute)
{
    auto login = std::make_unique<Login>();
    piece_sent(login.get(), "a\rb", START);
    piece_sent(login.get(), "stale", START);
    piece_sent(login.get(), "fresh", START + 20 * SECOND_NS);
    // One second past the window for the pieces sent at START, and 19 seconds inside it for
    // "fresh", which went at 20 s.
    const std::int64_t now = START + RESEND_WINDOW_NS + SECOND_NS;
    EXPECT_TRUE(heard(login.get(), refusal("stale"), now)) << "too old to go again";
    EXPECT_FALSE(heard(login.get(), refusal("fresh"), now));
    EXPECT_EQ(resends(login.get()), std::vector<std::string>{"fresh"});
    // The time steps back to one second after "a\rb" went, so that its age is no obstacle and only
    // the comparison with the shown text decides. Comparing the raw bytes would find no piece, and
    // the refusal would be shown.
    EXPECT_FALSE(heard(login.get(), refusal("a?b"), START + SECOND_NS)) << "controls shown as '?'";
}

TEST(Login, ARefusalResendsFromTheNewestPieceItNamesAndNeverTwice)
{
    auto login = std::make_unique<Login>();
    login_sent(login.get(), START);
    piece_sent(login.get(), "ok", START);
    piece_sent(login.get(), "between", START + SECOND_NS);
    // The same text a second time: a refusal of "ok" cannot say which of the two it means. Taking
    // the older one would send "between" again as well, so the list below must start at this one.
    piece_sent(login.get(), "ok", START + 2 * SECOND_NS);
    piece_sent(login.get(), "after", START + 2 * SECOND_NS);
    const std::int64_t now = START + 3 * SECOND_NS;
    EXPECT_FALSE(heard(login.get(), refusal("ok"), now));
    EXPECT_EQ(resends(login.get()), (std::vector<std::string>{"ok", "after"})) << "from the newest ok on";
    login_sent(login.get(), now);
    // The newest "ok" has gone again already, and the older one must not stand in for it. So the
    // refusal names nothing that can still go, and is shown.
    EXPECT_TRUE(heard(login.get(), refusal("ok"), now)) << "not obeyed again: shown";
    EXPECT_TRUE(resends(login.get()).empty());
    piece_sent(login.get(), "new", now);
    // From "between" on come "ok", "after" and "new". The middle two have had their second
    // sending, so only "between" and "new" are left.
    EXPECT_FALSE(heard(login.get(), refusal("between"), now));
    EXPECT_EQ(resends(login.get()), (std::vector<std::string>{"between", "new"}))
        << "what went again goes no third time";
}

TEST(Login, AWelcomeWithASealStartsTheSessionAndOnlySuchAWelcome)
{
    const std::string token(TOKEN_LENGTH, '7');
    const std::string text = std::string(WELCOME_PREFIX) + "al (others here: 0)";
    // Both halves are needed: a text that begins as a welcome and a seal of the welcome kind. The
    // last three rows each lack one half and must leave the login without a token.
    const struct {
        const char* what;
        std::string datagram;
        bool session;
    } cases[] = {
        {"a welcome with a welcome's seal", sealed(text, SealKind::welcome, token), true},
        {"a welcome of another make", text, false},
        {"a welcome sealed as a line", sealed(text, SealKind::text, token), false},
        {"a line with a welcome's seal", sealed("bob : hi", SealKind::welcome, token), false},
    };
    for (const auto& c : cases) {
        auto login = std::make_unique<Login>();
        heard(login.get(), c.datagram, START);
        char proof[SEAL_SIZE];
        // login_seal fails without a session, and proof is then not to be read; the seal is
        // therefore parsed only for the row that starts one.
        EXPECT_EQ(login_seal(*login, SealKind::proof, proof), c.session) << c.what;
        EXPECT_EQ(login_token(*login), c.session ? token : "") << c.what;
        Seal seal{};
        if (c.session) {
            ASSERT_TRUE(read_seal(proof, sizeof proof, &seal)) << c.what;
            EXPECT_EQ(seal.kind, SealKind::proof) << c.what;
            EXPECT_EQ(seal.run, 7u) << c.what << ": the run of the welcome";
            EXPECT_EQ(seal_token(seal), token) << c.what;
        }
    }
}

// The rows sort seals by whether they show that the server numbers and acknowledges lines. If it
// does, a refusal makes a login due but queues no piece, since unacknowledged pieces go again on
// their own and would otherwise go twice.
TEST(Login, AServerThatShowsItNumbersIsOneARefusalOnlyMakesALoginDueFor)
{
    const std::string token(TOKEN_LENGTH, '7');
    const std::string welcome = sealed(std::string(WELCOME_PREFIX) + "al (others here: 0)", SealKind::welcome, token);
    // sealed leaves number and acked at 0, so the first row shows no numbering. A number of 1, an
    // acked of 1, or a seal of kind ack, newest or gone does show it, even with both at 0. The
    // last row carries another session's token and so counts for nothing.
    const struct {
        const char* what;
        std::string datagram;
        bool numbers;
    } cases[] = {
        {"an unnumbered line", sealed("bob: hi", SealKind::text, token), false},
        {"a numbered line", sealed("bob: hi", SealKind::text, token, 7, 1), true},
        {"an acknowledgement of nothing yet", sealed("", SealKind::ack, token), true},
        {"a line that acknowledges", sealed("bob: hi", SealKind::text, token, 7, 0, 1), true},
        {"a newest", sealed("", SealKind::newest, token), true},
        {"a gone", sealed("", SealKind::gone, token), true},
        {"an acknowledgement of another session", sealed("", SealKind::ack, std::string(TOKEN_LENGTH, '8')), false},
    };
    for (const auto& c : cases) {
        auto login = std::make_unique<Login>();
        login_sent(login.get(), START);
        heard(login.get(), welcome, START);
        const bool shown = heard(login.get(), c.datagram, START);
        EXPECT_EQ(shown, text_of(c.datagram) == "bob: hi") << c.what << ": a seal alone is not shown";
        EXPECT_EQ(login->acknowledges, c.numbers) << c.what;
        piece_sent(login.get(), "hello", START + SECOND_NS);
        // The refusal waits for the challenge, and counts when none is replied to.
        heard(login.get(), refusal("hello"), START + SECOND_NS);
        // Starts as true so that the check after the loop also proves that an answer was released
        // and written as not shown; an empty loop would fail it.
        bool released_shown = true;
        // The refusal came without a seal at 1 s, so it is held for a second while the challenge
        // runs. At 3 s the wait is over, and releasing the refusal is what makes the login due.
        while (login_released(login.get(), START + 3 * SECOND_NS, &released_shown)) {
        }
        EXPECT_FALSE(released_shown) << c.what;
        EXPECT_TRUE(login_due(login.get(), START + 3 * SECOND_NS)) << c.what;
        login_sent(login.get(), START + 3 * SECOND_NS);
        EXPECT_EQ(resends(login.get()).size(), c.numbers ? 0u : 1u) << c.what << ": what it did not take goes anyway";
    }
}

TEST(Login, AWelcomeOfAnotherSessionIsToldOnceWithWhetherTheRunChanged)
{
    const std::string text = std::string(WELCOME_PREFIX) + "al (others here: 0)";
    // The token names the session and the run tells one life of the server from another. A new
    // token in run 7 is a changed session without a restart; a new token in run 8 is both.
    for (const bool run_changed : {false, true}) {
        auto login = std::make_unique<Login>();
        login_sent(login.get(), START);
        bool restarted = false;
        heard(login.get(), sealed(text, SealKind::welcome, std::string(TOKEN_LENGTH, '7')), START);
        EXPECT_FALSE(login_session_changed(login.get(), &restarted)) << "the first session";
        heard(login.get(), sealed(text, SealKind::welcome, std::string(TOKEN_LENGTH, '7')), START);
        EXPECT_FALSE(login_session_changed(login.get(), &restarted)) << "the same session";
        heard(login.get(), sealed(text, SealKind::welcome, std::string(TOKEN_LENGTH, '8'), run_changed ? 8 : 7), START);
        // The third welcome has another token than the session's, so it is held and challenged
        // first. The new session exists only once this loop has released it. restarted merely
        // serves as the output here, and login_session_changed must write its own answer over it.
        while (login_released(login.get(), START + 2 * SECOND_NS, &restarted)) {
        }
        ASSERT_TRUE(login_session_changed(login.get(), &restarted)) << run_changed;
        EXPECT_EQ(restarted, run_changed);
        // Asking clears the news, so the client reports a change a single time however often its
        // loop asks.
        EXPECT_FALSE(login_session_changed(login.get(), &restarted)) << "told once";
    }
}

TEST(Login, TheProofGoesAgainUntilADatagramSealedWithTheSessionComes)
{
    constexpr std::int64_t MS = SECOND_NS / 1000;
    const std::string token(TOKEN_LENGTH, '7');
    const std::string welcome = sealed(std::string(WELCOME_PREFIX) + "al (others here: 0)", SealKind::welcome, token);
    // The waits grow from 250 to 500 to 1000 ms and then stay at 1000. The next would fall at
    // 5750, which is inside the 6 s simulated below, so its absence shows that the proofs stop at
    // the keep-alive.
    const std::vector<std::int64_t> unproven{0, 250, 750, 1750, 2750, 3750, 4750};  // ms after the welcome
    const struct {
        const char* what;
        std::string datagram;  // heard at 1 s, or at 5 s for a welcome; empty for nothing
        std::vector<std::int64_t> proofs;
    } cases[] = {
        {"nothing: the proof goes until the keep-alive", "", unproven},
        {"a line sealed with the session", sealed("bob : hi", SealKind::text, token), {0, 250, 750}},
        {"a line without a seal", "bob : hi", unproven},
        {"a line sealed with another token", sealed("bob : hi", SealKind::text, std::string(TOKEN_LENGTH, '8')),
         unproven},
        {"the keep-alive answered with a welcome: the server lacked it",
         welcome,
         {0, 250, 750, 1750, 2750, 3750, 4750, 5000, 5250, 5750}},
    };
    for (const auto& c : cases) {
        auto login = std::make_unique<Login>();
        login_sent(login.get(), START);
        EXPECT_TRUE(heard(login.get(), welcome, START));
        // The welcome comes at 5 s, when the keep-alive would be answered. It starts the schedule
        // anew: 5000, then 5250 and 5750; the following one, at 6750, lies beyond the loop.
        const std::int64_t heard_at = c.datagram == welcome ? 5000 : 1000;
        std::vector<std::int64_t> proofs;
        // Steps of 10 ms divide all the expected times, so each proof is seen at its exact
        // millisecond and the lists can be compared for equality.
        for (std::int64_t ms = 0; ms <= 6000; ms += 10) {
            const std::int64_t now = START + ms * MS;
            if (ms == heard_at && !c.datagram.empty()) heard(login.get(), c.datagram, now);
            // Read before login_seal_due, which moves the next event on when it hands out a proof.
            // Afterwards it could no longer be seen whether the loop would have woken in time.
            const std::int64_t due = login_next_event_ns(*login);
            char proof[SEAL_SIZE];
            if (!login_seal_due(login.get(), now, proof)) continue;
            proofs.push_back(ms);
            EXPECT_LE(due, now) << c.what << ": the loop wakes for it, at " << ms;
            Seal seal{};
            ASSERT_TRUE(read_seal(proof, sizeof proof, &seal)) << c.what;
            EXPECT_EQ(seal.kind, SealKind::proof) << c.what;
            EXPECT_EQ(seal_token(seal), token) << c.what;
        }
        EXPECT_EQ(proofs, c.proofs) << c.what;
    }
}

const std::string SESSION(TOKEN_LENGTH, '7');
// Stands for a seal that is well formed but not of this session; it differs from SESSION in the
// token alone.
const std::string OTHER(TOKEN_LENGTH, '8');

// A login in the session SESSION, run 7, the server having sealed a line;
// "hello" went at 1 s, and now is 2 s.
std::unique_ptr<Login> in_session()
{
    auto login = std::make_unique<Login>();
    login_sent(login.get(), START);
    heard(login.get(), sealed(std::string(WELCOME_PREFIX) + "al (others here: 1)", SealKind::welcome, SESSION), START);
    // Gives the refusals of later tests a piece to name. As the last datagram sent, it also sets
    // the time from which the keep-alive counts: 1 s, not START.
    piece_sent(login.get(), "hello", START + SECOND_NS);
    // A line sealed with the session shows that the server has the token. From here on an unsealed
    // line no longer passes as the server's own, and no further proofs are scheduled.
    EXPECT_TRUE(heard(login.get(), sealed("bob : hi", SealKind::text, SESSION), START + SECOND_NS));
    char proof[SEAL_SIZE];
    // Takes the proof still waiting from the welcome, so that a test that collects seals later
    // sees only the challenges and replies it caused itself.
    while (login_seal_due(login.get(), START + SECOND_NS, proof)) {
    }
    return login;
}

// The seals alone the client sends at now.
std::vector<Seal> seals_due(Login* login, std::int64_t now)
{
    std::vector<Seal> seals;
    char bytes[SEAL_SIZE];
    while (login_seal_due(login, now, bytes)) {
        Seal seal{};
        EXPECT_TRUE(read_seal(bytes, sizeof bytes, &seal));
        seals.push_back(seal);
    }
    return seals;
}

// An answer that would change the login but lacks the session's seal is held for one second while
// the client challenges the server. A reply with the right number shows that the server still has
// the session, so the answer was not its own and is dropped. With no such reply the session is
// taken as lost, and the answer is acted on.
TEST(Login, AnAnswerWithoutTheSessionsSealCountsOnlyWhenNoReplyAnswersAChallenge)
{
    const std::string in_use = std::string(IN_USE_PREFIX) + "al" + std::string(IN_USE_SUFFIX);
    const std::string as_bob = std::string(WELCOME_PREFIX) + "bob (others here: 1)";
    enum class Acted { resend, other_name, new_session };
    // The last row has the right token but run 9 instead of 7: a seal belongs to the session only
    // if both match, so this welcome is challenged like the others.
    const struct {
        const char* what;
        std::string datagram;
        Acted acted;  // when no reply comes
    } cases[] = {
        {"a refusal", refusal("hello"), Acted::resend},
        {"a refusal sealed with another token", sealed(refusal("hello"), SealKind::text, OTHER), Acted::resend},
        {"a name in use", in_use, Acted::other_name},
        {"a name in use sealed with another token", sealed(in_use, SealKind::text, OTHER), Acted::other_name},
        {"a welcome under another name, of another session", sealed(as_bob, SealKind::welcome, OTHER, 9),
         Acted::new_session},
        {"a welcome with the session's token from another run", sealed(as_bob, SealKind::welcome, SESSION, 9),
         Acted::new_session},
    };
    // A reply with another number must end exactly like silence, or an old reply could settle a
    // new challenge.
    enum class Then { reply, reply_of_another_number, silence };
    for (const auto& c : cases) {
        for (const Then then : {Then::reply, Then::reply_of_another_number, Then::silence}) {
            auto login = in_session();
            const std::int64_t now = START + 2 * SECOND_NS;
            EXPECT_FALSE(heard(login.get(), c.datagram, now)) << c.what << ": not shown at once";
            // An ordinary line that comes while an answer is held queues behind it, so the user
            // sees both in the order they arrived. It shares the answer's fate, which is why two
            // are counted as forged below.
            EXPECT_FALSE(heard(login.get(), "bob : after it", now)) << c.what << ": waits with it";
            EXPECT_FALSE(login_due(login.get(), now)) << c.what;
            EXPECT_TRUE(resends(login.get()).empty()) << c.what;
            // Tries at 0, 300 and 600 ms, each of the same number, sealed with the session.
            std::vector<Seal> challenges;
            // 299 and 599 lie just before a try and must bring nothing. 999 is the last
            // millisecond before the wait ends, and shows that no fourth try falls at 900.
            for (const std::int64_t ms : {0, 299, 300, 599, 600, 999}) {
                // Asked before seals_due, since sending a try moves the next event on. At 300 the
                // try is due and the event has come; at 299 and 999 it still lies ahead.
                EXPECT_EQ(login_next_event_ns(*login) <= now + ms * SECOND_NS / 1000, ms % 300 == 0) << c.what << ms;
                for (const Seal& seal : seals_due(login.get(), now + ms * SECOND_NS / 1000)) challenges.push_back(seal);
            }
            ASSERT_EQ(challenges.size(), 3u) << c.what;
            for (const Seal& seal : challenges) {
                EXPECT_EQ(seal.kind, SealKind::challenge) << c.what;
                EXPECT_EQ(seal_token(seal), SESSION) << c.what;
                EXPECT_EQ(seal.run, 7u) << c.what;
                // One number for all three tries, so a reply to whichever of them arrived settles
                // the challenge.
                EXPECT_EQ(seal.number, challenges[0].number) << c.what;
            }
            const std::uint64_t number = challenges[0].number + (then == Then::reply_of_another_number ? 1 : 0);
            if (then != Then::silence) {
                EXPECT_FALSE(heard(login.get(), sealed("", SealKind::reply, SESSION, 7, number), now + SECOND_NS / 2))
                    << c.what;
            }
            bool shown = false;
            // Even with a reply at half a second nothing is released early: one nanosecond before
            // the full second the result is still null.
            EXPECT_EQ(login_released(login.get(), now + SECOND_NS - 1, &shown), nullptr) << c.what;
            const HeldAnswer* held = login_released(login.get(), now + SECOND_NS, &shown);
            if (then == Then::reply) {
                EXPECT_EQ(held, nullptr) << c.what << ": forged, dropped";
                EXPECT_EQ(login->forged, 2u) << c.what;
                EXPECT_FALSE(login_due(login.get(), now + SECOND_NS)) << c.what;
                EXPECT_TRUE(resends(login.get()).empty()) << c.what;
                EXPECT_EQ(login_token(*login), SESSION) << c.what;
                EXPECT_EQ(login_piece_fate(*login), PieceFate::send) << c.what;
                // The keep-alive still counts from "hello" at 1 s. Neither the dropped answer nor
                // the challenges sent meanwhile have moved it.
                EXPECT_EQ(login_next_event_ns(*login), START + SECOND_NS + KEEP_ALIVE_NS)
                    << c.what << ": the keep-alive goes on";
                continue;
            }
            ASSERT_NE(held, nullptr) << c.what << ": the server lost the session";
            EXPECT_EQ(std::string(held->text, held->length), text_of(c.datagram)) << c.what;
            // Kept aside because the next release writes the flag of the line behind it into the
            // same variable. It is put back for the check of the new session, and the call that
            // finds nothing must leave it alone.
            const bool answer_shown = shown;
            const HeldAnswer* after = login_released(login.get(), now + SECOND_NS, &shown);
            ASSERT_NE(after, nullptr) << c.what;
            EXPECT_EQ(std::string(after->text, after->length), "bob : after it") << c.what;
            EXPECT_TRUE(shown) << c.what;
            shown = answer_shown;
            EXPECT_EQ(login_released(login.get(), now + SECOND_NS, &shown), nullptr) << c.what << ": once";
            switch (c.acted) {
                case Acted::resend:
                    EXPECT_TRUE(login_due(login.get(), now + SECOND_NS)) << c.what;
                    EXPECT_EQ(resends(login.get()), std::vector<std::string>{"hello"}) << c.what;
                    break;
                case Acted::other_name:
                    EXPECT_EQ(login_piece_fate(*login), PieceFate::hold) << c.what;
                    break;
                case Acted::new_session: {
                    EXPECT_TRUE(shown) << c.what;
                    EXPECT_EQ(login->run, 9u) << c.what;
                    // Exactly one seal, a proof for run 9: the challenge of the old session has
                    // ended, and the welcome taken up late owes its proof just as one taken up at
                    // once.
                    const std::vector<Seal> proof = seals_due(login.get(), now + SECOND_NS);
                    ASSERT_EQ(proof.size(), 1u) << c.what;
                    EXPECT_EQ(proof[0].kind, SealKind::proof) << c.what;
                    EXPECT_EQ(proof[0].run, 9u) << c.what;
                    break;
                }
            }
        }
    }
}

TEST(Login, ALineWithoutTheSessionsSealIsShownOnlyUntilTheServerSeals)
{
    auto login = std::make_unique<Login>();
    login_sent(login.get(), START);
    heard(login.get(), sealed(std::string(WELCOME_PREFIX) + "al (others here: 1)", SealKind::welcome, SESSION), START);
    // Until the server has the proof it sends without a seal, so an unsealed line cannot be told
    // from its own and is shown.
    EXPECT_TRUE(heard(login.get(), "bob : before the proof came", START + 1)) << "the server's, sent unsealed";
    EXPECT_TRUE(heard(login.get(), sealed("bob : hi", SealKind::text, SESSION), START + 2));
    // A mere line changes nothing in the login, so it is dropped and counted at once, not held as
    // a refusal or a welcome would be.
    EXPECT_FALSE(heard(login.get(), "bob : forged", START + 3));
    EXPECT_FALSE(heard(login.get(), sealed("bob : forged", SealKind::text, OTHER), START + 4));
    EXPECT_EQ(login->forged, 2u);
    // This covers the proof too: it was never collected after the welcome, yet it is no longer
    // owed once a line sealed with the session has come.
    EXPECT_TRUE(seals_due(login.get(), START + 5).empty()) << "no challenge: nothing to act on";
}

TEST(Login, AChallengeOfTheSessionIsRepliedToAtOnceWithItsNumber)
{
    // The number needs more than 32 bits, so a reply that lost its upper half would not match. The
    // other rows change the token or the run, one at a time, and either is enough for no reply to
    // go.
    const struct {
        const char* what;
        std::string datagram;
        bool replied;
    } cases[] = {
        {"sealed with the session", sealed("", SealKind::challenge, SESSION, 7, 0xfeedface12345678u), true},
        {"sealed with another token", sealed("", SealKind::challenge, OTHER, 7, 0xfeedface12345678u), false},
        {"of another run", sealed("", SealKind::challenge, SESSION, 8, 0xfeedface12345678u), false},
    };
    for (const auto& c : cases) {
        auto login = in_session();
        EXPECT_FALSE(heard(login.get(), c.datagram, START + 2 * SECOND_NS)) << c.what << ": nothing shown";
        EXPECT_EQ(login_next_event_ns(*login) <= START + 2 * SECOND_NS, c.replied) << c.what;
        const std::vector<Seal> sent = seals_due(login.get(), START + 2 * SECOND_NS);
        ASSERT_EQ(sent.size(), c.replied ? 1u : 0u) << c.what;
        if (!c.replied) continue;
        EXPECT_EQ(sent[0].kind, SealKind::reply) << c.what;
        EXPECT_EQ(sent[0].number, 0xfeedface12345678u) << c.what;
        EXPECT_EQ(seal_token(sent[0]), SESSION) << c.what;
        EXPECT_EQ(sent[0].run, 7u) << c.what;
    }
}

TEST(Login, APrivateLineGoesAfterAWelcomeWithATokenAndWaitsOnlyForTheFirstTry)
{
    const std::string welcomed = std::string(WELCOME_PREFIX) + "al (others here: 0)";
    // Only a token allows a private line to go, and it does so even after a second login. Without
    // one the line waits while the first login is open; any text heard, or a second try, turns
    // waiting into refusal.
    const struct {
        const char* what;
        std::vector<std::string> heard;  // after the first login
        int logins;                      // in all
        PrivateFate fate;
    } cases[] = {
        {"the first login unanswered yet", {}, 1, PrivateFate::wait},
        {"a welcome with a token", {sealed(welcomed, SealKind::welcome, "0123456789abcdef")}, 1, PrivateFate::send},
        {"a welcome without one: another make", {welcomed}, 1, PrivateFate::refuse},
        {"another's line first: another make, or a welcome lost", {"bob [12:00:00] : hi"}, 1, PrivateFate::refuse},
        {"the second try unanswered", {}, 2, PrivateFate::refuse},
        {"a welcome with a token after it",
         {sealed(welcomed, SealKind::welcome, "0123456789abcdef")},
         2,
         PrivateFate::send},
    };
    for (const auto& c : cases) {
        auto login = std::make_unique<Login>();
        for (int n = 0; n < c.logins; ++n) login_sent(login.get(), START + n * SECOND_NS);
        for (const std::string& datagram : c.heard) heard(login.get(), datagram, START + c.logins * SECOND_NS);
        EXPECT_EQ(login_private_fate(*login), c.fate) << c.what;
    }
}

TEST(Login, AServerThatWelcomedIsRemindedEveryFiveSeconds)
{
    auto login = std::make_unique<Login>();
    login_sent(login.get(), START);
    EXPECT_TRUE(heard(login.get(), std::string(WELCOME_PREFIX) + "al (others here: 0)", START));
    EXPECT_EQ(login->welcome, Welcome::given);
    // The line itself reminds the server, so it puts off the next login: due at 5 s after the
    // welcome alone, it is now due at 15 s.
    piece_sent(login.get(), "a line", START + 10 * SECOND_NS);
    EXPECT_EQ(login_next_event_ns(*login), START + 15 * SECOND_NS) << "counted from the last datagram";
    EXPECT_FALSE(login_due(login.get(), START + 15 * SECOND_NS - 1));
    EXPECT_TRUE(login_due(login.get(), START + 15 * SECOND_NS));
}

TEST(Login, ALoginNoWelcomeAnswersIsTriedAgainAtTheKeepAlivesPaceWhateverComesMeanwhile)
{
    const struct {
        const char* what;
        std::string before;  // heard before the first try; empty for nothing
        bool told;           // that no login was answered
    } cases[] = {
        {"nothing", "", true},
        // A welcome lost, or a server of another make: either holds the
        // client, and the second is not told of the tries it took as lines.
        {"another's line", "bob [12:00:00] : hi", false},
        {"a notice", "[+] bob is here", true},
    };
    for (const auto& c : cases) {
        auto login = std::make_unique<Login>();
        std::int64_t now = START;
        login_sent(login.get(), now);
        if (!c.before.empty()) {
            EXPECT_TRUE(heard(login.get(), c.before, now + SECOND_NS / 2)) << c.what;
        }
        // Tries 1, 2 and 4 seconds after the one before, then at the
        // keep-alive's pace: six logins in 17 s.
        for (const std::int64_t wait : {1, 2, 4, 5, 5}) {
            // Each wait is checked from both sides: nothing one nanosecond early, a login exactly
            // on time. The tries fall at 1, 3, 7, 12 and 17 s after the first.
            EXPECT_FALSE(login_due(login.get(), now + wait * SECOND_NS - 1)) << c.what << wait;
            EXPECT_EQ(login_next_event_ns(*login), now + wait * SECOND_NS) << c.what << wait;
            now += wait * SECOND_NS;
            ASSERT_TRUE(login_due(login.get(), now)) << c.what << wait;
            EXPECT_FALSE(login_unanswered(login.get(), now)) << c.what;
            login_sent(login.get(), now);
        }
        EXPECT_FALSE(login_unanswered(login.get(), now + KEEP_ALIVE_NS - 1)) << c.what;
        EXPECT_FALSE(login_due(login.get(), now + KEEP_ALIVE_NS)) << c.what << ": no seventh login";
        EXPECT_EQ(login_unanswered(login.get(), now + KEEP_ALIVE_NS), c.told) << c.what;
        EXPECT_FALSE(login_unanswered(login.get(), now + KEEP_ALIVE_NS + SECOND_NS)) << c.what << ": once";
        // INT64_MAX means that no event is planned, so the loop sleeps until a datagram comes.
        EXPECT_EQ(login_next_event_ns(*login), INT64_MAX) << c.what << ": no more logins";
        EXPECT_FALSE(login_due(login.get(), now + 60 * SECOND_NS)) << c.what;
        // A welcome that comes late still counts: the keep-alive starts.
        EXPECT_TRUE(heard(login.get(), std::string(WELCOME_PREFIX) + "al (others here: 0)", now + 61 * SECOND_NS));
        // Counted from the sixth login and not from the welcome, so this time is already 56 s past
        // and a login is due at once.
        EXPECT_EQ(login_next_event_ns(*login), now + KEEP_ALIVE_NS) << c.what;
    }
}

TEST(Login, ANameInUseIsTriedOnceMoreThenAnotherIsTaken)
{
    const std::string in_use = std::string(IN_USE_PREFIX) + "al" + std::string(IN_USE_SUFFIX);
    enum class Then { welcomed, refused, unanswered };
    // The three ways the second try can end. The first keeps the name; the other two lead to the
    // same state, checked after the switch, the refusal at once and the silence after
    // NAME_ANSWER_WAIT_NS.
    for (const Then then : {Then::welcomed, Then::refused, Then::unanswered}) {
        auto login = std::make_unique<Login>();
        login_sent(login.get(), START);
        // The server never took this piece, as it had not let the name in. It must survive the
        // refusal and go once a name is had, whether this one or another.
        piece_sent(login.get(), "early", START);  // before the refusal came
        EXPECT_FALSE(heard(login.get(), in_use, START)) << "the client says what it makes of it";
        EXPECT_EQ(login_piece_fate(*login), PieceFate::hold) << "typed lines wait for a name";
        EXPECT_FALSE(login_owes(*login)) << "and so does the one sent too early";
        EXPECT_EQ(login_next_resend(login.get()), nullptr);
        EXPECT_FALSE(login_due(login.get(), START + NAME_RETRY_NS - 1));
        EXPECT_EQ(login_next_event_ns(*login), START + NAME_RETRY_NS);
        std::int64_t now = START + NAME_RETRY_NS;
        ASSERT_TRUE(login_due(login.get(), now)) << "one more try: the server asks the holder meanwhile";
        login_sent(login.get(), now);
        EXPECT_FALSE(login_due(login.get(), now + NAME_RETRY_NS - 1)) << "once";
        EXPECT_FALSE(login_wants_another_name(login.get(), now));
        switch (then) {
            case Then::welcomed:
                // The holder was found gone: the try is welcomed, and kept alive as ever.
                EXPECT_TRUE(heard(login.get(), std::string(WELCOME_PREFIX) + "al (others here: 1)", now));
                EXPECT_FALSE(login_wants_another_name(login.get(), START + 10 * NAME_RETRY_NS));
                EXPECT_TRUE(login_due(login.get(), now + KEEP_ALIVE_NS));
                EXPECT_EQ(login_piece_fate(*login), PieceFate::send) << "and lines go once it is had";
                EXPECT_EQ(resends(login.get()), std::vector<std::string>{"early"});
                // Leaves the switch and goes on with the next case of the loop, past the checks
                // for another name.
                continue;
            case Then::refused:
                EXPECT_FALSE(heard(login.get(), in_use, now));
                break;
            case Then::unanswered:
                EXPECT_FALSE(login_wants_another_name(login.get(), START + NAME_RETRY_NS + NAME_ANSWER_WAIT_NS - 1));
                now = START + NAME_RETRY_NS + NAME_ANSWER_WAIT_NS;
                EXPECT_EQ(login_next_event_ns(*login), now);
                break;
        }
        EXPECT_TRUE(login_wants_another_name(login.get(), now)) << "another name is due";
        // 0 is earlier than any time used here, so a loop that waits for this event does not sleep
        // at all.
        EXPECT_EQ(login_next_event_ns(*login), 0) << "at once";
        EXPECT_EQ(login_piece_fate(*login), PieceFate::hold);
        // Two endings are tried from the same state: the copy gets another name, while the
        // original finds none left. Working on one object would let the first ending spoil the
        // second.
        auto other = std::make_unique<Login>(*login);
        login_renamed(other.get());
        EXPECT_TRUE(login_due(other.get(), now)) << "the login under the other name goes at once";
        EXPECT_FALSE(login_wants_another_name(other.get(), now));
        EXPECT_EQ(resends(other.get()), std::vector<std::string>{"early"}) << "under the other name";
        // The count is of pieces given up, here "early" alone, so that the client can tell the
        // user how many lines were lost.
        EXPECT_EQ(login_no_name_left(login.get()), 1u) << "the one sent too early goes nowhere, and is said so";
        EXPECT_FALSE(login_due(login.get(), now + 60 * SECOND_NS)) << "no name left: no more logins";
        EXPECT_EQ(login_piece_fate(*login), PieceFate::drop) << "not logged in: nothing typed goes";
    }
}

// The loop waits for login_next_event_ns: when it comes, a login is due
// or the event is settled, else the loop would wake at once for ever.
TEST(Login, ANameTakenAnotherWhileTheServerIsGoneIsTriedForAWelcomeOnceItIsBack)
{
    const std::string in_use = std::string(IN_USE_PREFIX) + "al" + std::string(IN_USE_SUFFIX);
    const struct {
        const char* what;
        std::string back;  // heard once the server is back; empty for nothing
    } cases[] = {
        {"nothing heard", ""},
        {"another's line heard", "bob [12:00:00] : hi"},
    };
    for (const auto& c : cases) {
        auto login = std::make_unique<Login>();
        login_sent(login.get(), START);
        EXPECT_FALSE(heard(login.get(), in_use, START));
        EXPECT_TRUE(login_unreachable(login.get(), START + SECOND_NS / 2));
        // The second try is not sent in this test, yet another name is wanted once the time for
        // that try and the wait for its answer have both passed.
        std::int64_t now = START + NAME_RETRY_NS + NAME_ANSWER_WAIT_NS;
        ASSERT_TRUE(login_wants_another_name(login.get(), now)) << c.what;
        login_renamed(login.get());
        ASSERT_TRUE(login_due(login.get(), now)) << c.what;
        // No unreachable report follows this login, so the client must find out from the clock
        // alone that it was lost.
        login_sent(login.get(), now);  // while the server is gone: lost
        if (!c.back.empty()) {
            EXPECT_TRUE(heard(login.get(), c.back, now + SECOND_NS / 2)) << c.what;
        }
        // Each wake either sends a try or settles what it woke for.
        bool due = false;
        // A wake may settle something without a login being due, so a few are allowed; the bound
        // keeps a state that never gets there from hanging the test.
        for (int wake = 0; wake < 3 && !due; ++wake) {
            const std::int64_t event = login_next_event_ns(*login);
            ASSERT_NE(event, INT64_MAX) << c.what << ": the login lost is tried again";
            ASSERT_GT(event, now) << c.what << ": a wake that settles nothing comes again at once";
            now = event;
            // The only call here that can move the state on. It must settle the event it was woken
            // for even when it returns false, or the next event would not lie after now and the
            // check above would fail.
            due = login_due(login.get(), now);
        }
        EXPECT_TRUE(due) << c.what;
    }
}

TEST(Login, AServerThatIsGoneIsToldOnceAndCalledUntilItAnswers)
{
    auto login = std::make_unique<Login>();
    login_sent(login.get(), START);
    // True means that the user is to be told. Further reports while the server stays gone give
    // false, even after another login has been sent, as at now + 10 below.
    EXPECT_TRUE(login_unreachable(login.get(), START));
    EXPECT_FALSE(login_unreachable(login.get(), START)) << "told once";
    EXPECT_FALSE(login_due(login.get(), START + RETRY_NS - 1));
    EXPECT_TRUE(login_due(login.get(), START + RETRY_NS));
    std::int64_t now = START + RETRY_NS;
    login_sent(login.get(), now);
    EXPECT_FALSE(login_unreachable(login.get(), now + 10));
    // The next login goes a retry later; no sooner than a second, no later than five.
    EXPECT_GE(login_next_event_ns(*login) - now, SECOND_NS);
    EXPECT_LE(login_next_event_ns(*login) - now, 5 * SECOND_NS);
    now += RETRY_NS;
    ASSERT_TRUE(login_due(login.get(), now));
    login_sent(login.get(), now);
    // No report within a second: a server took it, though it says nothing.
    EXPECT_EQ(login_next_event_ns(*login), now + ANSWER_WAIT_NS);
    EXPECT_TRUE(login_due(login.get(), now + ANSWER_WAIT_NS)) << "and a try for a welcome is due";
    // Nothing was heard in fact: a login with no report against it within ANSWER_WAIT_NS counts as
    // having arrived. That is also what lets the next report be told as news.
    EXPECT_EQ(login->reach, Reach::heard);
    EXPECT_TRUE(login_unreachable(login.get(), now + 10 * SECOND_NS)) << "told again when it goes again";
    EXPECT_TRUE(heard(login.get(), "any line", now + 11 * SECOND_NS));
    EXPECT_EQ(login->reach, Reach::heard) << "a line from it says it is back";
}

}  // namespace

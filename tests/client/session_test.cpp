// A client in a session with a server of this system: its proof reaches the
// server though datagrams are lost, and nothing from the server's address
// that lacks the session's seal changes what the client does.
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
    void SetUp() override
    {
        client = spawn({GetParam().client, "-n", "alice", "127.0.0.1", std::to_string(server.port)});
        const std::optional<Datagram> login = server.receive();
        ASSERT_TRUE(login);
        client_port = login->from_port;
        server.send_to(client_port, sealed(welcome_text(), SealKind::welcome, TOKEN, RUN));
        ASSERT_TRUE(wait_for_output(client, welcome_text() + "\n"));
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

    UdpPeer server;
    Process client;
    std::uint16_t client_port = 0;
};

TEST_P(Session, ALostProofGoesAgainUntilTheServerSealsAndNoMoreAfter)
{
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

INSTANTIATE_TEST_SUITE_P(Editions, Session, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace

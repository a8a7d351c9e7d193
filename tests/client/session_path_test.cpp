// A person is a session, not an address: the real client and server of each
// edition, the client behind a NAT that rebinds, and a forger who writes from
// the server's address without seeing the traffic.
#include "protocol/answers.hpp"
#include "tests/harness/chat.hpp"
#include "tests/harness/rebinder.hpp"

#include <gtest/gtest.h>

namespace {

// Bob is a bare UDP peer logged in directly to the server, while alice is a real client whose
// traffic passes through a Rebinder. One test rebinds that path between lines, the other injects
// datagrams into it. Both judge the outcome by what bob receives and what alice prints. QUIET is
// how long a test keeps listening before it concludes that nothing more came.
constexpr Millis QUIET = 500ms;

class SessionPath : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    void SetUp() override
    {
        server = start_server(GetParam(), {.directory = directory.path});
        // Bob joins before alice, so his welcome counts 0 others and hers counts 1. A failed
        // ASSERT here keeps the test body from running.
        ASSERT_EQ(log_in(bob, server.port, "bob"), welcome("bob", 0));
        path = std::make_unique<Rebinder>(server.port);
        alice = spawn({GetParam().client, "127.0.0.1", std::to_string(path->inner.port)});
        type(alice, "alice\n");
        ASSERT_TRUE(wait_for_output(alice, "[+] logged in as alice (others here: 1)"));
    }

    // The next line bob hears, its time masked.
    std::string heard_by_bob() const
    {
        const std::optional<Datagram> d = bob.receive();
        return d ? mask_times(text_of(d->bytes)) : "<none>";
    }

    std::string line(const std::string& name, const std::string& message) const
    {
        return expected_line(GetParam().edition, name, message);
    }

    // Members are destroyed in reverse order, so the directory handed to the server outlives
    // alice, the path, bob and the server.
    ScratchDirectory directory;
    RunningServer server;
    UdpPeer bob;
    std::unique_ptr<Rebinder> path;
    Process alice;
};

TEST_P(SessionPath, ASessionThatMovesKeepsItsNameAndEveryLineAndNoOneSeesItLeave)
{
    type(alice, "from the first address\n");
    EXPECT_EQ(heard_by_bob(), line("alice", "from the first address"));
    const struct {
        const char* address;
    } moves[] = {{"127.0.0.3"}, {"127.0.0.3"}, {"127.0.0.2"}};
    int n = 0;
    for (const auto& move : moves) {
        path->rebind(move.address);
        const std::string said = "after move " + std::to_string(++n);
        type(alice, said + "\n");
        EXPECT_EQ(heard_by_bob(), line("alice", said)) << move.address << ": her line, under her name";
        // Once the new address has answered the server's check, lines reach her there.
        const std::string answer = "answer " + std::to_string(n);
        // A line sent before the check is done may not reach her, so bob repeats it every 300ms
        // until it shows or PATIENCE runs out.
        EXPECT_TRUE(wait_until(
            [&] {
                bob.send_to(server.port, padded(answer, MESSAGE_SIZE));
                return wait_for_output(alice, answer, 300ms);
            },
            PATIENCE))
            << move.address;
    }
    pump(alice, QUIET);
    // Emptying bob's queue without waiting also collects late notices, so a leave would show in
    // the comparison below.
    while (bob.receive(0ms)) {
    }
    EXPECT_EQ(bob.notices, std::vector<std::string>{"[+] alice is here"}) << "no leave, no second join";
    EXPECT_EQ(alice.out.find("[-] "), std::string::npos) << alice.out;
}

TEST_P(SessionPath, AnswersForgedFromTheServersAddressChangeNothing)
{
    type(alice, "first\n");
    EXPECT_EQ(heard_by_bob(), line("alice", "first"));
    const struct {
        const char* what;
        std::string datagram;
    } forgeries[] = {
        {"a refusal of her line", std::string(REFUSAL_PREFIX) + "first"},
        {"a name in use", std::string(IN_USE_PREFIX) + "alice" + std::string(IN_USE_SUFFIX)},
        {"a welcome under another name",
         sealed(std::string(WELCOME_PREFIX) + "zz (others here: 1)", SealKind::welcome, "0123456789abcdef")},
        {"a line", "mallory [12:00:00] : believe me"},
        {"a line sealed with a guessed token",
         sealed("mallory [12:00:00] : me too", SealKind::text, "0123456789abcdef")},
    };
    for (const auto& forgery : forgeries) path->inject(forgery.datagram);
    pump(alice, QUIET);
    EXPECT_TRUE(bob.silent_for(QUIET)) << "no line sent again";
    type(alice, "second\n");
    EXPECT_EQ(heard_by_bob(), line("alice", "second")) << "still alice";
    // Output must be read for a while first, or the absence checks below could pass too early.
    pump(alice, QUIET);
    EXPECT_EQ(alice.out.find("mallory"), std::string::npos) << alice.out;
    EXPECT_EQ(alice.out.find("zz"), std::string::npos) << alice.out;
    EXPECT_EQ(alice.err, "");
}

INSTANTIATE_TEST_SUITE_P(Editions, SessionPath, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace

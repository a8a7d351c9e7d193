// Floods of every kind beside a paced participant: no flood, from one socket
// or from many sockets or addresses, silences the others.
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A flood beside a paced participant, each kind a case of its own.
struct FloodCase {
    const EditionUnderTest* edition;
    const char* what;
    int sockets;
    bool own_addresses;  // each at 127.0.0.(10 + i), else all at 127.0.0.1
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.edition->label << ", " << c.what; }

class Floods : public ::testing::TestWithParam<FloodCase> {
protected:
    ScratchDirectory directory;
};

TEST_P(Floods, NoFloodFromAnyNumberOfSocketsSilencesTheOthers)
{
    const FloodCase& f = GetParam();
    RunningServer relay = start_server(*f.edition, {.directory = directory.path});
    std::vector<std::unique_ptr<UdpPeer>> flooders;
    for (int i = 0; i < f.sockets; ++i) {
        flooders.push_back(std::make_unique<UdpPeer>(f.own_addresses ? "127.0.0." + std::to_string(10 + i)
                                                                     : std::string("127.0.0.1")));
        flooders.back()->set_receive_buffer(4096);  // they never read what is relayed to them
        log_in(*flooders.back(), relay.port, "flooder " + std::to_string(i));
    }
    UdpPeer paced;
    UdpPeer listener;
    log_in(paced, relay.port, "paced");
    log_in(listener, relay.port, "listener");
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        for (std::size_t i = 0; flooding; ++i) flooders[i % flooders.size()]->send_to(relay.port, "x");
    });
    std::atomic<int> heard{0};
    std::atomic<bool> listening{true};
    std::thread listen([&] {
        while (listening) {
            const std::optional<Datagram> line = listener.receive(50ms);
            if (line && text_of(line->bytes).find("paced line") != std::string::npos) ++heard;
        }
    });
    // The paced lines begin as the flood does: its onset, when every
    // flooder still has its share, is where a relay falls behind.
    std::this_thread::sleep_for(100ms);
    constexpr int LINES = 30;
    for (int i = 0; i < LINES; ++i) {
        paced.send_to(relay.port, padded("paced line " + std::to_string(i), MESSAGE_SIZE));
        std::this_thread::sleep_for(100ms);
    }
    flooding = false;
    flood.join();
    std::this_thread::sleep_for(200ms);
    listening = false;
    listen.join();
    // All arrive, even on a busy machine; while the relay gave every
    // flooder its full share until it had taken enough to tell a flood,
    // fewer than two thirds did.
    EXPECT_GE(heard.load(), LINES * 9 / 10) << "paced lines that reached the listener";
    EXPECT_FALSE(wait_exit(relay.process, 0ms));
}

std::vector<FloodCase> every_flood()
{
    std::vector<FloodCase> all;
    for (const EditionUnderTest* edition : {&PLAIN, &STYLED}) {
        all.push_back({edition, "one_socket", 1, false});
        all.push_back({edition, "32_sockets_of_one_address", 32, false});
        all.push_back({edition, "32_addresses", 32, true});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Floods, ::testing::ValuesIn(every_flood()), [](const auto& info) {
    return std::string(info.param.edition->label) + "_from_" + info.param.what;
});

}  // namespace

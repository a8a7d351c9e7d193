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
    listener.set_receive_buffer(4 << 20);  // the flood's onset, relayed, arrives in a burst
    log_in(paced, relay.port, "paced");
    log_in(listener, relay.port, "listener");
    constexpr int LINES = 30;
    std::atomic<bool> heard[LINES] = {};
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        for (std::size_t i = 0; flooding; ++i) flooders[i % flooders.size()]->send_to(relay.port, "x");
    });
    std::atomic<bool> listening{true};
    std::thread listen([&] {
        while (listening) {
            const std::optional<Datagram> line = listener.receive(50ms);
            if (!line) continue;
            const std::string text = text_of(line->bytes);
            const std::size_t at = text.find("paced line ");
            if (at != std::string::npos) heard[std::stoi(text.substr(at + 11)) % LINES] = true;
        }
    });
    const std::uint64_t listener_drops = udp_drops(listener.port);
    // The paced lines begin as the flood does: its onset, when every
    // flooder still has its share, is where a relay falls behind. A machine
    // may give the relay too little time to read what comes, whatever it
    // does with it: a line is judged only when the system dropped nothing
    // at the relay's socket from just before its send to the next.
    bool judged[LINES] = {};
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < LINES; ++i) {
        const std::uint64_t before = udp_drops(relay.port);
        paced.send_to(relay.port, padded("paced line " + std::to_string(i), MESSAGE_SIZE));
        std::this_thread::sleep_for(100ms);
        judged[i] = udp_drops(relay.port) == before;
    }
    flooding = false;
    flood.join();
    std::this_thread::sleep_for(200ms);
    listening = false;
    listen.join();
    // Nor is the relay to blame for lines the listener had no room for.
    const bool listener_kept_all = udp_drops(listener.port) == listener_drops;
    // Every line the relay received reaches the listener: a paced line that
    // a share or the queue of the relay dropped is missing here.
    std::string lost;
    int judged_lines = 0;
    for (int i = 0; i < LINES; ++i) {
        judged_lines += judged[i] ? 1 : 0;
        if (judged[i] && listener_kept_all && !heard[i]) lost += " " + std::to_string(i);
    }
    EXPECT_EQ(lost, "") << "paced lines the relay received and did not relay, of " << judged_lines
                        << " received for certain";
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

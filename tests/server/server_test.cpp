/*
 * Starts a real server process for each test, in a scratch directory of its own, and judges it
 * from outside: by the datagrams that UDP peers on this host receive, by what the process prints,
 * and by the log file it leaves. Peers log in first, and the order of their logins decides their
 * slots, on which many expectations rest. Time is part of each relayed line, so most comparisons
 * go through a mask that replaces it. Silence is judged by waiting a fixed span, so a check that
 * nothing came costs that span, and a following check of another peer can then use a wait of zero.
 * Tests of both editions come from one fixture; those of the echo, the log and the terminal run
 * against the styled edition alone.
 */
#include "protocol/answers.hpp"
#include "tests/harness/chat.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

// How long a socket must stay silent for a test to conclude nothing was sent.
constexpr Millis QUIET = 300ms;

// The whole refusal a login draws when all 64 slots are taken. It is compared in full, so a change
// to the wording or to the table's size in the server must be made here too.
const std::string FULL = "[-] the chat is full (64 participants): not logged in";

// Gives each test a fresh server of the edition under test, with an empty table, so that the first
// login takes slot 0 and the next slot 1. StyledServer inherits all of it and differs only in the
// editions it is run with.
class Server : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    Edition edition() const { return GetParam().edition; }

    void SetUp() override { server = start_server(GetParam(), {.directory = directory.path}); }

    // A participant registered under name, in the next free slot, welcomed.
    std::unique_ptr<UdpPeer> join(const std::string& name)
    {
        // The peer is held by pointer so that a test can keep many in a vector and close one by
        // resetting it. The check of the answer does not end the test: the peer is returned even
        // when its login was refused, and the failure shows the answer.
        auto peer = std::make_unique<UdpPeer>();
        const std::string answer = log_in(*peer, server.port, name);
        EXPECT_EQ(answer.rfind("[+] logged in as ", 0), 0u) << answer;
        return peer;
    }

    // Sends a line at its full size, the text and then NUL bytes. The size matters: from a
    // participant already logged in, a datagram of USERNAME_SIZE is taken as a login instead.
    void say(const UdpPeer& peer, const std::string& text) { peer.send_to(server.port, padded(text, MESSAGE_SIZE)); }

    // The next line datagram: exactly 1024 bytes, the line, then only NUL bytes.
    std::string line_for(const UdpPeer& peer)
    {
        const std::optional<Datagram> datagram = peer.receive();
        if (!datagram) {
            // The ASSERT macros return nothing and so cannot be used in a function that returns a
            // string. The failure is recorded here and an empty text returned, which then fails
            // the caller's comparison as well.
            ADD_FAILURE() << "no line arrived";
            return {};
        }
        EXPECT_EQ(datagram->bytes.size(), MESSAGE_SIZE);
        EXPECT_EQ(datagram->from_port, server.port);
        const std::string text = text_of(datagram->bytes);
        // Padding the text anew and comparing all the bytes shows whether anything follows the
        // first NUL. A remnant of an earlier, longer line in the server's buffer would be found
        // here, though the text itself read correctly.
        EXPECT_EQ(datagram->bytes, padded(text, MESSAGE_SIZE)) << "NUL padded after the line";
        return text;
    }

    // Declared before the server, because members are destroyed in reverse order: the server
    // object goes first, and the directory its process works in after it.
    ScratchDirectory directory;
    RunningServer server;
};

TEST_P(Server, PrintsItsStartUpOutputAndNothingElse)
{
    // Reads the output for the whole span before comparing, so that anything printed late, after
    // the start-up text, is caught too.
    pump(server.process, QUIET);
    EXPECT_EQ(server.process.out, startup_output(edition(), server.port));
    EXPECT_EQ(server.process.err, "");
}

TEST_P(Server, RelaysToEveryOtherParticipantInSlotOrder)
{
    // The order of these three logins is what puts alice in slot 0, bob in slot 1 and carol in
    // slot 2. The comparison of arrival times below depends on it.
    const auto alice = join("alice");
    const auto bob = join("bob");
    const auto carol = join("carol");
    say(*bob, "hello");
    // The datagrams are taken whole here, not through line_for, because that returns the text
    // alone and the time of arrival is needed.
    const std::optional<Datagram> to_alice = alice->receive();
    const std::optional<Datagram> to_carol = carol->receive();
    ASSERT_TRUE(to_alice && to_carol);
    EXPECT_EQ(mask_times(text_of(to_alice->bytes)), expected_line(edition(), "bob", "hello"));
    EXPECT_EQ(mask_times(text_of(to_carol->bytes)), expected_line(edition(), "bob", "hello"));
    EXPECT_LT(to_alice->arrived_ns, to_carol->arrived_ns) << "slot 0 is sent its line before slot 2";
    EXPECT_TRUE(bob->silent_for(QUIET)) << "the sender gets nothing back";

    say(*alice, "hi bob");
    EXPECT_EQ(mask_times(line_for(*bob)), expected_line(edition(), "alice", "hi bob"));
    EXPECT_EQ(mask_times(line_for(*carol)), expected_line(edition(), "alice", "hi bob"));
}

TEST_P(Server, ALoneParticipantReachesNobody)
{
    const auto alice = join("alice");
    say(*alice, "anyone?");
    EXPECT_TRUE(alice->silent_for(QUIET));
    pump(server.process, 0ms);
    EXPECT_EQ(server.process.out, startup_output(edition(), server.port)) << "nothing printed";
    // The styled edition logs one line for each delivery, not for each message, so a message that
    // reaches nobody leaves no log file at all.
    EXPECT_FALSE(std::filesystem::exists(directory.file("quorvale.log")));
}

TEST_P(Server, EveryLineDatagramIsPaddedEvenAfterALongerOne)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    // The long line goes first to fill the server's buffers with 'x'. Were the short one sent
    // without clearing them, the rest of the 'x' would follow its NUL, and the padding check in
    // line_for would fail.
    say(*alice, std::string(900, 'x'));
    EXPECT_EQ(mask_times(line_for(*bob)), expected_line(edition(), "alice", std::string(900, 'x')));
    say(*alice, "short");
    EXPECT_EQ(mask_times(line_for(*bob)), expected_line(edition(), "alice", "short"));
}

TEST_P(Server, OnlyTheTextBeforeTheFirstNulIsRelayed)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    // The length is given because a string made from the literal alone would end at its first NUL:
    // 4 bytes of "seen", the NUL and 6 of "unseen" make 11.
    say(*alice, std::string("seen\0unseen", 11));
    EXPECT_EQ(mask_times(line_for(*bob)), expected_line(edition(), "alice", "seen"));
}

TEST_P(Server, EmptyMessagesAreRelayedOnlyByThePlainEdition)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    say(*alice, "");
    alice->send_to(server.port, "");  // a datagram of no bytes is an empty message too
    // Two empty messages were sent, one of 1024 NUL bytes and one of no bytes, so the plain
    // edition owes bob two lines with nothing after the colon. The styled edition drops both, and
    // neither echoes nor logs them.
    if (edition() == Edition::plain) {
        EXPECT_EQ(mask_times(line_for(*bob)), "alice [hh:mm:ss] : ");
        EXPECT_EQ(mask_times(line_for(*bob)), "alice [hh:mm:ss] : ");
    } else {
        EXPECT_TRUE(bob->silent_for(QUIET));
        pump(server.process, 0ms);
        EXPECT_EQ(server.process.out, startup_output(edition(), server.port)) << "no echo";
        EXPECT_FALSE(std::filesystem::exists(directory.file("quorvale.log")));
    }
}

TEST_P(Server, ASecondLoginUnderItsOwnNameRefreshesAndAnyOtherStartsANewcomer)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    bob->send_to(server.port, padded("bob", USERNAME_SIZE));
    EXPECT_TRUE(alice->silent_for(QUIET)) << "a refresh: not relayed";
    // No further wait is needed: the 300 ms spent listening at alice's socket have passed for
    // bob's as well, and an answer would be in his by now.
    EXPECT_TRUE(bob->silent_for(0ms)) << "and not answered";
    // Under another name: a new participant on the port of one that ended.
    bob->send_to(server.port, padded("robert", USERNAME_SIZE));
    const std::optional<Datagram> welcomed = bob->receive();
    ASSERT_TRUE(welcomed);
    // One other, not two: the participant that was bob has ended and is not counted, which leaves
    // alice alone. Had the server kept the old entry beside the new one, the welcome would say 2.
    EXPECT_EQ(welcomed->bytes, welcome("robert", 1)) << "welcomed as a newcomer";
    EXPECT_TRUE(alice->silent_for(QUIET)) << "a login is never relayed";
    say(*bob, "hello");
    EXPECT_EQ(mask_times(line_for(*alice)), expected_line(edition(), "robert", "hello"));
    bob->send_to(server.port, "bob");  // not a login's size: a line
    EXPECT_EQ(mask_times(line_for(*alice)), expected_line(edition(), "robert", "bob"));
    pump(server.process, 0ms);
    // An echo line ends in " : " and the message, so ": robert" can appear only if the login's
    // name was treated as a message. Lines that robert sends have his name before the time and do
    // not match.
    EXPECT_EQ(server.process.out.find(": robert"), std::string::npos) << "a login is not echoed";
}

TEST_P(Server, ASixtyFifthSenderIsNeverAdmittedAndDisturbsNoOne)
{
    std::vector<std::unique_ptr<UdpPeer>> participants;
    for (int i = 0; i < 64; ++i) participants.push_back(join("p" + std::to_string(i)));
    UdpPeer late;
    EXPECT_EQ(log_in(late, server.port, "late"), FULL);
    // Sent before p5's line on purpose. Were it relayed, it would reach the participants first,
    // and the next check, which takes the first line each receives, would fail.
    say(late, "let me in");
    say(*participants[5], "hello all");
    for (int i = 0; i < 64; ++i) {
        if (i == 5) continue;
        EXPECT_EQ(mask_times(line_for(*participants[i])), expected_line(edition(), "p5", "hello all")) << i;
    }
    EXPECT_TRUE(late.silent_for(QUIET)) << "one refusal a second to one address";
    EXPECT_TRUE(participants[5]->silent_for(0ms));
}

TEST_P(Server, GoneParticipantsFreeTheirSlotsForNewcomersInSlotOrder)
{
    std::vector<std::unique_ptr<UdpPeer>> participants;
    for (int i = 0; i < 64; ++i) participants.push_back(join("p" + std::to_string(i)));
    const std::vector<int> gone = {3, 10, 40};
    // Closing the sockets tells the server nothing yet. It is the next line, sent to the closed
    // ports, that makes the host report them unreachable, so the message below is a needed step
    // and not only a check on the living.
    for (const int i : gone) participants[i].reset();  // closed: nothing listens at its port
    say(*participants[0], "who is there");
    for (int i = 1; i < 64; ++i) {
        if (participants[i]) {
            EXPECT_EQ(mask_times(line_for(*participants[i])), expected_line(edition(), "p0", "who is there"));
        }
    }
    // Their hosts' reports are checked: no answer comes to the server's challenges.
    std::this_thread::sleep_for(CHECKED);
    // Three logins for three free slots: the first should take slot 3, the second 10 and the third
    // 40. The refusal that follows shows that exactly three slots had come free, no more.
    std::vector<std::unique_ptr<UdpPeer>> newcomers;
    for (int i = 0; i < 3; ++i) newcomers.push_back(join("new" + std::to_string(i)));
    UdpPeer late;
    EXPECT_EQ(log_in(late, server.port, "late"), FULL) << "the table is full again";
    say(*participants[0], "welcome");
    // When each of the first participants got the line, by slot. The entries of the three that are
    // gone stay 0, and so does the sender's; none of these is read below, since the neighbours of
    // slots 3, 10 and 40 are all alive.
    std::vector<std::int64_t> arrived(64);
    for (int i = 1; i < 64; ++i) {
        if (!participants[i]) continue;
        const std::optional<Datagram> line = participants[i]->receive();
        ASSERT_TRUE(line) << "the living are unaffected: " << i;
        arrived[i] = line->arrived_ns;
    }
    for (std::size_t k = 0; k < newcomers.size(); ++k) {
        const std::optional<Datagram> line = newcomers[k]->receive();
        ASSERT_TRUE(line) << "newcomer " << k << " has a slot";
        EXPECT_EQ(mask_times(text_of(line->bytes)), expected_line(edition(), "p0", "welcome"));
        const int slot = gone[k];
        // A slot cannot be seen from outside, but lines are sent in slot order, so it is shown by
        // arrival: the first newcomer's line must come after that of slot 2 and before that of
        // slot 4. This holds only while all the sockets are on one host and share its clock.
        EXPECT_LT(arrived[slot - 1], line->arrived_ns) << "newcomer " << k << " is in slot " << slot;
        EXPECT_LT(line->arrived_ns, arrived[slot + 1]) << "newcomer " << k << " is in slot " << slot;
    }
    EXPECT_TRUE(late.silent_for(QUIET));
    pump(server.process, 0ms);
    EXPECT_EQ(server.process.err, "") << "a report of a participant gone prints nothing";
}

TEST_P(Server, DatagramsForgedFromItsOwnAddressAreDropped)
{
    if (geteuid() != 0) GTEST_SKIP() << "forging a source port takes a raw socket";
    RunningServer any = start_server(GetParam(), {.directory = directory.path}, "0.0.0.0");
    UdpPeer alice;
    UdpPeer bob;
    log_in(alice, any.port, "alice");
    log_in(bob, any.port, "bob");
    // From the server's port at two addresses of this host: were either taken
    // as a participant, the server would relay its own lines to itself.
    for (const char* from : {"127.0.0.1", "127.0.0.9"}) {
        send_forged(from, any.port, any.port, padded("the server itself", USERNAME_SIZE));
        send_forged(from, any.port, any.port, padded("again", MESSAGE_SIZE));
    }
    alice.send_to(any.port, padded("one real line", MESSAGE_SIZE));
    const std::optional<Datagram> line = bob.receive();
    ASSERT_TRUE(line);
    EXPECT_EQ(mask_times(text_of(line->bytes)), expected_line(edition(), "alice", "one real line"));
    EXPECT_TRUE(bob.silent_for(QUIET)) << "and nothing more";
    EXPECT_TRUE(alice.silent_for(0ms));
}

TEST_P(Server, ControlBytesFromTheNetworkAreNeutralised)
{
    const auto mallory = join("mal\033]0;owned\007lory\xE2\x80\xAE");
    const auto bob = join("bob");
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9Bd"
    // would be read as one escape. Expected from it: the newline, ESC, DEL and the lone 9B become
    // one '?' each, C2 9B becomes two, the tab and the accented letter stay. In DB 9B the second
    // byte belongs to a valid character and is kept.
    say(*mallory,
        "a\nb\033[2Jc\xC2\x9B"
        "d\x7F\te\xC3\xA9 raw\x9B"
        "2J \xDB\x9B L\xE2\x80\xAER");
    EXPECT_EQ(mask_times(line_for(*bob)),
              expected_line(edition(), "mal?]0;owned?lory?", "a?b?[2Jc??d?\te\xC3\xA9 raw?2J \xDB\x9B L?R"))
        << "a bidirectional override is one character: one '?'";
}

TEST_P(Server, OversizedDatagramsAreCutAndEmptyOnesAccepted)
{
    // A 2000-byte first datagram: only 1024 bytes arrive, with no NUL among them.
    const auto long_name = std::make_unique<UdpPeer>();
    // Neither first datagram has a login's size, yet both senders are admitted: this one under a
    // name of 'n' alone, the next under an empty name. Sent in this order, they see 0 and 1
    // others.
    long_name->send_to(server.port, std::string(2000, 'n'));
    const auto nameless = std::make_unique<UdpPeer>();
    nameless->send_to(server.port, "");
    const std::optional<Datagram> long_welcome = long_name->receive();
    ASSERT_TRUE(long_welcome);
    const std::string end = " (others here: 0)";
    const std::string long_text = long_welcome->bytes;
    // The welcome is 1023 bytes of text, and its end with the count is whole: it is the name that
    // gives way, not what follows it.
    EXPECT_EQ(long_welcome->bytes.size(), MESSAGE_SIZE - 1) << "the name cut to fit the welcome";
    EXPECT_EQ(long_text.substr(long_text.size() - end.size()), end);
    const std::optional<Datagram> nameless_welcome = nameless->receive();
    ASSERT_TRUE(nameless_welcome);
    EXPECT_EQ(nameless_welcome->bytes, welcome("", 1));
    // The name alone fills the 1023 bytes a line can hold, so nothing of the message fits. In the
    // styled edition the closing colour reset must survive even then, or the colour would run on
    // in the reader's terminal.
    say(*long_name, "lost to the cut");
    const std::string line = line_for(*nameless);
    EXPECT_EQ(line.size(), MESSAGE_SIZE - 1);
    EXPECT_EQ(line.find("lost"), std::string::npos);
    if (edition() == Edition::styled) {
        EXPECT_EQ(line.substr(line.size() - 4), "\033[0m");
    }
    long_name->send_to(server.port, std::string(2000, 'm'));
    EXPECT_EQ(line_for(*nameless).size(), MESSAGE_SIZE - 1);
    // A datagram shorter than a line reaches only those who proved they receive.
    ASSERT_TRUE(prove(*long_name, *long_welcome, server.port));
    nameless->send_to(server.port, "from nobody");
    EXPECT_EQ(mask_times(line_for(*long_name)), expected_line(edition(), "", "from nobody"));
}

TEST_P(Server, ALongMessageIsCutAtACharacterBoundaryKeepingTheReset)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    std::string euros;
    while (euros.size() < 1020) euros += "\xE2\x82\xAC";
    say(*alice, euros.substr(0, 1023));
    // The euro sign takes 3 bytes, so the cut must fall on a multiple of 3. In the plain edition
    // "alice [hh:mm:ss] : " takes 19 bytes, which leaves 1004 of 1023: 334 signs, 1002 bytes, and
    // 2 bytes unused. In the styled one the colours and the reset bring it to 50, leaving 973: 324
    // signs, 972 bytes.
    const std::string line = line_for(*bob);
    // The masked time has the length of a real one.
    const std::size_t kept = (MESSAGE_SIZE - 1 - expected_line(edition(), "alice", "").size()) / 3 * 3;
    EXPECT_EQ(mask_times(line), expected_line(edition(), "alice", euros.substr(0, kept)));
}

TEST_P(Server, ABoundPortGivesABindErrorAndNoOutput)
{
    // Holds its port until the test ends, so the second process finds it taken whenever it tries
    // to bind.
    const UdpPeer holder;
    Process second = spawn({GetParam().server, "127.0.0.1", std::to_string(holder.port)},
                           {.directory = {}, .stdout_buffering = "0"});
    EXPECT_EQ(wait_exit(second), 1);
    EXPECT_EQ(second.err.rfind("[-] bind error: ", 0), 0u) << second.err;
    EXPECT_EQ(second.out, "");
}

// Runs each test of the suite once for each edition. GoogleTest applies this to all the TEST_P of
// the suite, including those of Server defined further down, so none of them needs a line of its
// own.
INSTANTIATE_TEST_SUITE_P(Editions, Server, ::testing::Values(PLAIN, STYLED), parameter_label);

// The styled edition's echo and chat log.
class StyledServer : public Server {};

// Away from a terminal the echo carries no colour.
std::string echo_line_prefix() { return "[ i ] "; }

// The echo of one delivery, as printed to a pipe, with its time already masked. Compare it only
// with output that has been through mask_times.
std::string echo_line(const std::string& name, const std::string& message)
{
    return "[ i ] " + name + " [ hh:mm:ss ] : " + message + "\n";
}

// The log has the same form as the echo without colour, and keeps it even when the echo goes to a
// terminal in colour.
std::string log_line(const std::string& name, const std::string& message)
{
    return "[ i ] " + name + " [ hh:mm:ss ] : " + message + "\n";
}

// The server writes the log after the send; wait for it to catch up.
std::string wait_for_log(const std::string& path, std::size_t lines)
{
    // Returns what the file holds when enough lines are there or the patience runs out, so a line
    // that never came shows up in the caller's comparison. Newlines are counted, so a last line
    // still being written does not count.
    std::string content;
    wait_until([&] {
        content = read_file(path);
        return static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) >= lines;
    });
    return content;
}

TEST_P(StyledServer, EchoesAndLogsEveryDeliveryAfterWhatTheLogHeld)
{
    {
        // The inner block closes the stream, and so writes it out, before the first message is
        // sent. The lines logged later must follow this one and not replace it.
        std::ofstream earlier(directory.file("quorvale.log"));
        earlier << "from an earlier run\n";
    }
    const auto alice = join("alice");
    const auto bob = join("bob");
    const auto carol = join("carol");
    say(*alice, "hello");
    line_for(*bob);
    line_for(*carol);
    // Three lines: the earlier one, and one message logged twice, for bob and for carol.
    EXPECT_EQ(mask_times(wait_for_log(directory.file("quorvale.log"), 3)),
              "from an earlier run\n" + log_line("alice", "hello") + log_line("alice", "hello"));
    const std::string banner = startup_output(Edition::styled, server.port);
    ASSERT_TRUE(wait_for_output(server.process, "hello\n[ i ] "));
    pump(server.process, 100ms);
    EXPECT_EQ(mask_times(server.process.out),
              mask_times(banner) + echo_line("alice", "hello") + echo_line("alice", "hello"));
}

TEST_P(StyledServer, EchoAndLogCarryTheNeutralisedAndCutMessage)
{
    const auto mallory = join("mal\nlory");
    const auto bob = join("bob");
    // Without the newline replaced, one message would make two lines in the echo and the log, the
    // second looking like one from admin. The tail of 'z' makes the message too long, so the same
    // line is also cut.
    const std::string message = "forged\n[ i ] admin [ 00:00:00 ] : " + std::string(1100, 'z');
    say(*mallory, message.substr(0, MESSAGE_SIZE - 1));
    const std::string line = line_for(*bob);
    // Takes the message out of the relayed line: it starts after the 7 bytes of the yellow colour
    // code and ends before the 4 bytes of the reset. The echo and the log must hold just this
    // text, cut at the same place as on the wire.
    const std::string shown = line.substr(line.find("\033[1;33m") + 7);
    const std::string relayed = shown.substr(0, shown.size() - 4);
    EXPECT_EQ(relayed.rfind("forged?[ i ] admin", 0), 0u);
    // The expected line is masked too, because the message itself contains a time, which the mask
    // replaces in what was read.
    EXPECT_EQ(mask_times(wait_for_log(directory.file("quorvale.log"), 1)), mask_times(log_line("mal?lory", relayed)));
    ASSERT_TRUE(wait_for_output(server.process, "zzz\n", PATIENCE));
    pump(server.process, 100ms);
    EXPECT_EQ(mask_times(server.process.out),
              mask_times(startup_output(Edition::styled, server.port)) + mask_times(echo_line("mal?lory", relayed)));
}

TEST_P(StyledServer, ARemovedLogIsCreatedAgain)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    say(*alice, "first");
    line_for(*bob);
    // The first line must be in the log before the file is removed, since the log is written after
    // the send. Otherwise the server could write it after the removal, and the new file would hold
    // both lines.
    ASSERT_EQ(mask_times(wait_for_log(directory.file("quorvale.log"), 1)), log_line("alice", "first"));
    std::filesystem::remove(directory.file("quorvale.log"));
    say(*alice, "second");
    line_for(*bob);
    EXPECT_EQ(mask_times(wait_for_log(directory.file("quorvale.log"), 1)), log_line("alice", "second"));
}

TEST_P(StyledServer, WhatKeepsLinesOutOfTheLogIsSaidOnceAndStopsNothing)
{
    const std::string kept = "an earlier line\n";
    using Prepare = void (*)(const std::string& log, const std::string& target);
    // Each case puts something in the log's place before the server starts, and names the cause
    // the server must give. A file-size limit of 0 marks the cases that set none.
    const struct {
        const char* what;
        Prepare prepare;    // puts it in place of the log
        std::string cause;  // as standard error names it
        long file_size_limit;
    } cases[] = {
        {"a directory", [](const std::string& log, const std::string&) { std::filesystem::create_directory(log); },
         "Is a directory", 0},
        {"a FIFO that nobody reads", [](const std::string& log, const std::string&) { mkfifo(log.c_str(), 0600); },
         "not a regular file", 0},
        {"a symbolic link to a file of the server's user",
         [](const std::string& log, const std::string& target) { std::filesystem::create_symlink(target, log); },
         "a symbolic link, which is never followed", 0},
        {"a log at the file-size limit",
         [](const std::string& log, const std::string& target) { std::filesystem::copy_file(target, log); },
         "File too large", static_cast<long>(kept.size())},
        // Room for part of a line: the part written is taken back.
        {"a log a few bytes short of the file-size limit",
         [](const std::string& log, const std::string& target) { std::filesystem::copy_file(target, log); },
         "File too large", static_cast<long>(kept.size()) + 20},
    };
    for (const auto& c : cases) {
        ScratchDirectory elsewhere;
        const std::string log = elsewhere.file("quorvale.log");
        const std::string target = elsewhere.file("precious");
        // Written before the case is prepared, because some cases link to this file or copy it.
        // The temporary stream is closed at the end of the statement, so the content is on hand by
        // then.
        std::ofstream(target) << kept;
        c.prepare(log, target);
        RunningServer logless =
            start_server(GetParam(), {.directory = elsewhere.path, .file_size_limit = c.file_size_limit});
        UdpPeer alice;
        UdpPeer bob;
        log_in(alice, logless.port, "alice");
        log_in(bob, logless.port, "bob");
        for (const char* text : {"one", "two", "three"}) {
            alice.send_to(logless.port, padded(text, MESSAGE_SIZE));
            const std::optional<Datagram> line = bob.receive();
            ASSERT_TRUE(line) << c.what;
            EXPECT_EQ(mask_times(text_of(line->bytes)), expected_line(Edition::styled, "alice", text)) << c.what;
        }
        EXPECT_TRUE(wait_for_output(logless.process, ": three\n")) << "the echo goes on: " << c.what;
        pump(logless.process, 100ms);
        // Three lines failed to be logged, but the whole of standard error must be this one
        // report.
        EXPECT_EQ(logless.process.err, "[-] quorvale.log: lines are not logged: " + c.cause + "\n") << c.what;
        EXPECT_EQ(read_file(target), kept) << c.what;
        if (c.file_size_limit > 0) {
            // The log holds 16 bytes. At a limit of 16 nothing more fits; at 36 there is room for
            // 20 of the 31 bytes of "[ i ] alice [ hh:mm:ss ] : one" and its newline, and those
            // must be gone again, or the log would end in a broken line.
            EXPECT_EQ(read_file(log), kept) << c.what;
        }
        EXPECT_FALSE(logless.process.status) << c.what;
    }
}

TEST(StyledServerClock, EchoAndLogHoldEveryDeliverysOwnTimeInSlotOrder)
{
    ScratchDirectory directory;
    RunningServer server =
        start_server(STYLED, {.directory = directory.path, .environment = {"LD_PRELOAD=" STEPPING_CLOCK}});
    std::vector<std::unique_ptr<UdpPeer>> peers;
    for (const char* name : {"alice", "bob", "carol", "dave"}) {
        peers.push_back(std::make_unique<UdpPeer>());
        log_in(*peers.back(), server.port, name);
    }
    peers[0]->send_to(server.port, padded("hello", MESSAGE_SIZE));
    std::string echo = startup_output(Edition::styled, server.port);
    std::string log;
    std::string previous_time;
    // Starts at 1 because alice, in slot 0, is the sender. The expected echo and log are built
    // from the times read off the wire, which differ from one delivery to the next, so a line out
    // of order or one stamped with another delivery's time is noticed.
    for (std::size_t k = 1; k < peers.size(); ++k) {
        const std::optional<Datagram> line = peers[k]->receive();
        ASSERT_TRUE(line);
        const std::string text = text_of(line->bytes);
        const std::string time = text.substr(text.find(" [ ") + 3, 8);
        EXPECT_NE(time, previous_time) << "each delivery takes the time anew";
        previous_time = time;
        EXPECT_EQ(text, "\033[0;32malice\033[0;34m [ " + time + " ] \033[0m: \033[1;33mhello\033[0m");
        echo += "[ i ] alice [ " + time + " ] : hello\n";
        log += "[ i ] alice [ " + time + " ] : hello\n";
    }
    EXPECT_TRUE(wait_for_output(server.process, echo));
    EXPECT_EQ(server.process.out, echo) << "byte for byte, in slot order";
    EXPECT_TRUE(wait_for_file(directory.file("quorvale.log"), log));
    EXPECT_EQ(read_file(directory.file("quorvale.log")), log);
}

// Echo lines of a message numbered m<i>, as the server printed them.
std::vector<int> echoed_numbers(const std::string& output)
{
    // Finds each " : m" and reads the number 4 characters further on; std::stoi stops at the space
    // after it. A message starting with 'm' but no digit would make it throw.
    std::vector<int> numbers;
    for (std::size_t at = output.find(" : m"); at != std::string::npos; at = output.find(" : m", at + 1)) {
        numbers.push_back(std::stoi(output.substr(at + 4)));
    }
    return numbers;
}

TEST_P(StyledServer, AConsoleThatTakesNothingNeverHoldsUpTheRelay)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    // Long lines, so that the pipe to the console, which the test leaves unread, fills soon.
    const std::string padding(900, 'x');
    // Each echo line is over 900 bytes, so 300 of them come to some 280,000, well above the 65,536
    // bytes a Linux pipe holds by default. With fewer or shorter lines the pipe might not fill,
    // and the test would show nothing.
    constexpr int MESSAGES = 300;
    for (int i = 0; i < MESSAGES; ++i) {
        say(*alice, "m" + std::to_string(i) + " " + padding);
        ASSERT_EQ(mask_times(line_for(*bob)),
                  expected_line(edition(), "alice", "m" + std::to_string(i) + " " + padding));
    }
    pump(server.process, 200ms);  // the console takes output again
    say(*alice, "m" + std::to_string(MESSAGES) + " last");
    line_for(*bob);
    ASSERT_TRUE(wait_for_output(server.process, "last\n"));
    const std::string& out = server.process.out;
    const std::vector<int> shown = echoed_numbers(out);
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), static_cast<std::size_t>(MESSAGES)) << "the pipe was full for a while";
    // The last number is left out, as it was sent after the console took output again. Those
    // before it must run 0, 1, 2 without a gap, which means that the missed lines are one unbroken
    // run at the end.
    for (std::size_t i = 0; i < shown.size() - 1; ++i) {
        EXPECT_EQ(shown[i], static_cast<int>(i)) << "in order";
    }
    // All but the last echo belong to the first 300 messages. If 70 of those were shown, the list
    // has 71 entries and 300 - 70 = 230 were missed, the number the notice must give.
    const std::size_t missed = MESSAGES - (shown.size() - 1);
    const std::string notice =
        "[-] " + std::to_string(missed) + " lines not shown: the console was not taking output\n";
    EXPECT_NE(out.find(notice + echo_line_prefix()), std::string::npos)
        << "one line tells of the missed echo, before the next";
    EXPECT_EQ(shown.back(), MESSAGES);
}

TEST(StyledServerTerminal, ColoursGoToATerminalUnlessNoColorOrADumbOneSaysNot)
{
    const struct {
        const char* setting;
        bool coloured;
    } cases[] = {{"NO_COLOR=", true}, {"NO_COLOR=1", false}, {"TERM=dumb", false}};
    for (const auto& c : cases) {
        ScratchDirectory directory;
        const std::uint16_t port = free_udp_port();
        Process server = spawn({STYLED_SERVER, "127.0.0.1", std::to_string(port)},
                               {.directory = directory.path, .terminal = true, .environment = {c.setting}});
        const std::string banner = c.coloured ? startup_output(Edition::styled, port, "127.0.0.1", true)
                                              : "SERVER STARTED ON IP 127.0.0.1 PORT " + std::to_string(port) + "\n";
        // A terminal turns each newline into a carriage return and a newline, so the banner's last
        // byte is exchanged for the two before it is looked for.
        ASSERT_TRUE(wait_for_output(server, banner.substr(0, banner.size() - 1) + "\r\n")) << c.setting << server.out;
        UdpPeer alice;
        UdpPeer bob;
        log_in(alice, port, "alice");
        log_in(bob, port, "bob");
        alice.send_to(port, padded("hi", MESSAGE_SIZE));
        ASSERT_TRUE(bob.receive());
        EXPECT_TRUE(wait_for_output(server, c.coloured ? "hi\033[0m\r\n" : "] : hi\r\n")) << c.setting;
        // Both ways at once: with colour there must be an escape byte in the output, and without
        // it not a single one.
        EXPECT_EQ(server.out.find('\033') == std::string::npos, !c.coloured) << c.setting;
        EXPECT_EQ(mask_times(wait_for_log(directory.file("quorvale.log"), 1)), "[ i ] alice [ hh:mm:ss ] : hi\n")
            << "the log as ever";
    }
}

TEST(StyledServerTerminal, ATerminalStoppedByCtrlSNeverHoldsUpTheRelay)
{
    ScratchDirectory directory;
    RunningServer server = start_server(STYLED, {.directory = directory.path, .terminal = true});
    UdpPeer alice;
    UdpPeer bob;
    log_in(alice, server.port, "alice");
    log_in(bob, server.port, "bob");
    type(server.process, "\x13");  // Ctrl-S: the terminal takes no more output
    const std::string padding(900, 'x');
    // As with the pipe, there must be enough output to fill what the terminal buffers while it is
    // stopped. Each line must reach bob before the next is sent, so a server that waits on its
    // terminal fails at that very line.
    for (int i = 0; i < 200; ++i) {
        alice.send_to(server.port, padded("m" + std::to_string(i) + " " + padding, MESSAGE_SIZE));
        ASSERT_TRUE(bob.receive()) << "line " << i;
    }
    type(server.process, "\x11");  // Ctrl-Q: it takes output again
    pump(server.process, 200ms);
    alice.send_to(server.port, padded("the last", MESSAGE_SIZE));
    ASSERT_TRUE(bob.receive());
    EXPECT_TRUE(wait_for_output(server.process, "lines not shown: the console was not taking output\r\n"));
    EXPECT_TRUE(wait_for_output(server.process, "the last\033[0m\r\n"));
}

TEST(StyledServerTerminal, AStoppedTerminalHoldsUpNothingWhenTheServerHasSomethingToReport)
{
    const struct {
        const char* what;
        bool log_is_a_directory;  // the first relay's log line cannot be written
        int flood;                // datagrams beyond the share (bursts of 2,500) make a report
    } cases[] = {{"a log failure", true, 0}, {"a share report", false, 2500 + 200}};
    for (const auto& c : cases) {
        ScratchDirectory directory;
        // The log fails at the first relay, not at the start, so the report of it falls due when
        // the terminal is already stopped. Standard error goes to that terminal too, so a blocking
        // write of the report would hold up the relay.
        if (c.log_is_a_directory) std::filesystem::create_directory(directory.file("quorvale.log"));
        RunningServer server =
            start_server(STYLED, {.directory = directory.path, .terminal = true, .errors_on_terminal = true});
        UdpPeer alice;
        UdpPeer bob;
        UdpPeer carol;
        log_in(alice, server.port, "alice");
        log_in(bob, server.port, "bob");
        log_in(carol, server.port, "carol");
        type(server.process, "\x13");  // Ctrl-S: the terminal takes no more output
        pump(server.process, 100ms);
        for (int i = 0; i < c.flood; ++i) alice.send_to(server.port, padded("flood", MESSAGE_SIZE));
        if (c.flood > 0) std::this_thread::sleep_for(3000ms);  // its share is whole again: the report is due
        // Empties bob's socket of the flood that was relayed to him, so that the next line he
        // receives is carol's. The lines below come from carol because it is alice who has used up
        // her share.
        while (bob.receive(0ms)) {
        }
        for (int i = 0; i < 3; ++i) {
            carol.send_to(server.port, padded("line " + std::to_string(i), MESSAGE_SIZE));
            const std::optional<Datagram> line = bob.receive();
            ASSERT_TRUE(line) << c.what << ": line " << i << " held up";
            EXPECT_EQ(mask_times(text_of(line->bytes)),
                      expected_line(Edition::styled, "carol", "line " + std::to_string(i)))
                << c.what;
        }
        type(server.process, "\x11");  // Ctrl-Q: it takes output again
        EXPECT_TRUE(wait_for_output(server.process, "lines not shown: the console was not taking output\r\n"))
            << c.what << ": what it missed is told";
        EXPECT_FALSE(server.process.status) << c.what;
    }
}

TEST_P(Server, ARosterOnSigusr1TellsEachSlotWithoutHoldingUpTheRelay)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    say(*alice, "one");
    say(*alice, "two");
    // Both lines are received before the signal is sent, so the roster has two relayed lines to
    // count for alice.
    EXPECT_EQ(mask_times(line_for(*bob)), expected_line(edition(), "alice", "one"));
    EXPECT_EQ(mask_times(line_for(*bob)), expected_line(edition(), "alice", "two"));
    send_signal(server.process, SIGUSR1);
    ASSERT_TRUE(wait_until([&] {
        // The server's standard error is collected only while it is pumped, so the wait has to
        // read it on each try.
        pump(server.process, 20ms);
        return server.process.err.find("slots taken") != std::string::npos;
    }));
    EXPECT_NE(server.process.err.find("[ i ] slot 0: alice at 127.0.0.1:" + std::to_string(alice->port) +
                                      ", 2 lines relayed, 0 datagrams dropped, 0 without its seal\n"),
              std::string::npos)
        << server.process.err;
    EXPECT_NE(server.process.err.find("[ i ] slot 1: bob at 127.0.0.1:" + std::to_string(bob->port) +
                                      ", 0 lines relayed, 0 datagrams dropped, 0 without its seal\n"),
              std::string::npos);
    EXPECT_NE(server.process.err.find("[ i ] 2 of 64 slots taken; 0 deliveries had no route\n"), std::string::npos);
    say(*bob, "after");
    EXPECT_EQ(mask_times(line_for(*alice)), expected_line(edition(), "bob", "after"));
}

TEST_P(Server, AParticipantThatWroteToABroadcastAddressHearsEveryLine)
{
    RunningServer any = start_server(GetParam(), {.directory = directory.path}, "0.0.0.0");
    UdpPeer caster;
    const int on = 1;
    setsockopt(caster.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in broadcast{};
    broadcast.sin_family = AF_INET;
    broadcast.sin_port = htons(any.port);
    broadcast.sin_addr.s_addr = inet_addr("127.255.255.255");
    const std::string login = padded("caster", USERNAME_SIZE);
    ASSERT_GE(sendto(caster.fd, login.data(), login.size(), 0, reinterpret_cast<const sockaddr*>(&broadcast),
                     sizeof broadcast),
              0);
    const std::optional<Datagram> welcomed = caster.receive();
    ASSERT_TRUE(welcomed) << "answered from the host's own address";
    EXPECT_EQ(welcomed->bytes, welcome("caster", 0));
    UdpPeer alice;
    ASSERT_EQ(log_in(alice, any.port, "alice"), welcome("alice", 1));
    for (int i = 0; i < 3; ++i) {
        alice.send_to(any.port, padded("line " + std::to_string(i), MESSAGE_SIZE));
        const std::optional<Datagram> line = caster.receive();
        ASSERT_TRUE(line) << i;
        EXPECT_EQ(mask_times(text_of(line->bytes)), expected_line(edition(), "alice", "line " + std::to_string(i)));
    }
}

TEST_P(Server, WithTooFewDescriptorsTheGuardStillKeepsItsOwnDatagramsOut)
{
    if (geteuid() != 0) GTEST_SKIP() << "forging a source port takes a raw socket";
    // Descriptors 0 to 4: the standard three, the socket, one more; none is
    // left for reading the host's addresses.
    // The port is chosen free but can be taken before the server binds it: another then.
    std::uint16_t port = 0;
    Process limited;
    ASSERT_TRUE(wait_until([&] {
        port = free_udp_port();
        // With sh -c, the first argument after the script is $0, here the server's path, and the
        // next is $1, the port. The exec puts the server in the shell's place, so the limit holds
        // for it and the process the test watches is the server itself.
        limited =
            spawn({"sh", "-c", "ulimit -n 5 && exec \"$0\" 0.0.0.0 \"$1\"", GetParam().server, std::to_string(port)},
                  {.directory = directory.path});
        return wait_for_output(limited, startup_output(edition(), port, "0.0.0.0"));
    })) << limited.err;
    UdpPeer alice;
    UdpPeer bob;
    ASSERT_EQ(log_in(alice, port, "alice"), welcome("alice", 0));
    ASSERT_EQ(log_in(bob, port, "bob"), welcome("bob", 1));
    for (const char* from : {"127.0.0.1", "127.0.0.9"}) {
        send_forged(from, port, port, padded("the server itself", USERNAME_SIZE));
        send_forged(from, port, port, padded("again", MESSAGE_SIZE));
    }
    alice.send_to(port, padded("one real line", MESSAGE_SIZE));
    const std::optional<Datagram> line = bob.receive();
    ASSERT_TRUE(line);
    EXPECT_EQ(mask_times(text_of(line->bytes)), expected_line(edition(), "alice", "one real line"));
    EXPECT_TRUE(bob.silent_for(QUIET)) << "and nothing more: no loop";
}

TEST_P(Server, WhereTheHostsAddressesCannotBeReadBoundToAnyItSaysWhatIsDropped)
{
    const std::string unread =
        "[-] this host's addresses cannot be read (Address family not supported by protocol): datagrams claiming "
        "this server's port from other hosts are dropped\n";
    // The same failure on two bindings: one to any address, where the server must say what it
    // drops, and one to a single address, where it must print nothing. Relaying goes on in both.
    for (const std::string address : {"0.0.0.0", "127.0.0.1"}) {
        RunningServer unaware = start_server(
            GetParam(), {.directory = directory.path, .environment = {"LD_PRELOAD=" NO_INTERFACES}}, address);
        UdpPeer alice;
        UdpPeer bob;
        ASSERT_EQ(log_in(alice, unaware.port, "alice"), welcome("alice", 0));
        ASSERT_EQ(log_in(bob, unaware.port, "bob"), welcome("bob", 1));
        alice.send_to(unaware.port, padded("still relayed", MESSAGE_SIZE));
        const std::optional<Datagram> line = bob.receive();
        ASSERT_TRUE(line) << address;
        EXPECT_EQ(mask_times(text_of(line->bytes)), expected_line(edition(), "alice", "still relayed"));
        pump(unaware.process, 50ms);
        // Bound to one address, the guard needs no list of the host's.
        EXPECT_EQ(unaware.process.err, address == "0.0.0.0" ? unread : "") << address;
    }
}

TEST(StyledServerTerminal, AtALatin1TerminalTheEchoShowsInLatin1AndTheLogStaysUtf8)
{
    const std::vector<std::string> latin1 = latin1_locale();
    if (latin1.empty()) GTEST_SKIP() << "no Latin-1 locale can be made here (localedef, the locales package)";
    ScratchDirectory directory;
    RunningServer server = start_server(STYLED, {.directory = directory.path, .terminal = true, .environment = latin1});
    UdpPeer alice;
    UdpPeer bob;
    log_in(alice, server.port, "alice");
    log_in(bob, server.port, "bob");
    // The first character is encoded as C5 9B and does not exist in Latin-1, so the echo shows
    // '?'; the accented e does, as the single byte E9. Sent on unconverted, the byte 9B and the
    // "2J" after it would be a clear-screen command to an 8-bit terminal.
    const std::string text =
        "\xC5\x9B"
        "2J caf\xC3\xA9";
    alice.send_to(server.port, padded(text, MESSAGE_SIZE));
    const std::optional<Datagram> line = bob.receive();
    ASSERT_TRUE(line);
    EXPECT_NE(line->bytes.find(text), std::string::npos) << "the wire stays UTF-8";
    ASSERT_TRUE(wait_for_output(server.process, "?2J caf\xE9"));
    for (const char byte : server.process.out) {
        // Where char is signed, a byte such as 9B is negative and the range check below would
        // never find it; hence the cast.
        const auto b = static_cast<unsigned char>(byte);
        EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << "a byte an 8-bit terminal takes for a control";
    }
    EXPECT_TRUE(wait_for_file(directory.file("quorvale.log"), text)) << "the log stays UTF-8";
}

TEST_P(StyledServer, AConsoleReaderThatLeavesStopsNothing)
{
    const auto alice = join("alice");
    const auto bob = join("bob");
    // With the reading end closed, the server's next write to standard output fails, and raises
    // SIGPIPE, which ends a process that does not ignore or handle it.
    close(server.process.output);  // as "server ... | head" does when head is done
    server.process.output = -1;
    for (int i = 0; i < 50; ++i) {
        say(*alice, "after the reader " + std::to_string(i));
        EXPECT_EQ(mask_times(line_for(*bob)),
                  expected_line(edition(), "alice", "after the reader " + std::to_string(i)));
    }
    // No exit status within 100 ms means that the server still runs after 50 echoes with nobody to
    // read them.
    EXPECT_FALSE(wait_exit(server.process, 100ms)) << "no SIGPIPE";
    EXPECT_EQ(server.process.err, "");
}

INSTANTIATE_TEST_SUITE_P(Editions, StyledServer, ::testing::Values(STYLED), parameter_label);

TEST(PlainServer, WritesNoFile)
{
    ScratchDirectory directory;
    RunningServer server = start_server(PLAIN, {.directory = directory.path});
    UdpPeer alice;
    UdpPeer bob;
    log_in(alice, server.port, "alice");
    log_in(bob, server.port, "bob");
    alice.send_to(server.port, padded("hello", MESSAGE_SIZE));
    // The line must have arrived before the directory is looked at: by then the server has relayed
    // a message, the event at which the styled edition would write its log.
    ASSERT_TRUE(bob.receive());
    EXPECT_TRUE(std::filesystem::is_empty(directory.path));
}

}  // namespace

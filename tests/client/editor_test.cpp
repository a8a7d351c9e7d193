// The client at a terminal edits the line itself, as a shell's line editor
// does: lines that arrive stand above the line being typed, which stays
// whole, and the screen is read through a real terminal model.
#include "tests/harness/chat.hpp"
#include "tests/harness/keys.hpp"
#include "tests/harness/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <regex>
#include <set>
#include <thread>

namespace {

// The fixture's screen and resize() share this height, so tests vary only the width. Some cases
// lean on it, such as the line of 60 rows that has to overflow the screen.
constexpr int ROWS = 24;

// A chat line with its colours in it: name, time and text each have their own. Screen comparisons
// see only "bob [ 12:00:00 ] : hello"; a test about colours has to look in the raw bytes.
const std::string STYLED_HELLO = "\033[0;32mbob\033[0;34m [ 12:00:00 ] \033[0m: \033[1;33mhello\033[0m";

class Editor : public ::testing::TestWithParam<EditionUnderTest> {
protected:
    Edition edition() const { return GetParam().edition; }

    ~Editor() override
    {
        // Below zero means that no client was ever started, so there is no descriptor to give
        // back.
        if (terminal >= 0) close(terminal);
    }

    void start(unsigned short columns = 80, const std::vector<std::string>& options = {},
               const std::vector<std::string>& environment = {})
    {
        if (terminal >= 0) close(terminal);
        // An earlier client's tries for a welcome are no login of this one:
        // it is ended, and what it sent is dropped.
        client = Process();
        while (server.receive(0ms)) {
        }
        screen = std::make_unique<TerminalScreen>(ROWS, columns);
        std::vector<std::string> argv{GetParam().client, "127.0.0.1", std::to_string(server.port)};
        argv.insert(argv.end(), options.begin(), options.end());
        client = spawn(argv, {.directory = {},
                              .stdout_buffering = {},
                              .terminal = true,
                              .columns = columns,
                              .environment = environment});
        // A terminal of the test's own, to read the mode after the client has gone.
        terminal = dup(client.input);
    }

    // The client must be at its username prompt. An ASSERT in here ends only this helper and not
    // the test that called it, though the test is still marked as failed.
    void log_in(const std::string& name)
    {
        // Enter is a carriage return, the byte a terminal's Enter key sends.
        type(client, name + "\r");
        const std::optional<Datagram> login = server.receive();
        ASSERT_TRUE(login);
        // The client's port is learnt from its login; server.send_to() needs it to reach this
        // client.
        client_port = login->from_port;
        ASSERT_TRUE(screen_ends_with({"Your username: " + name}));
    }

    // Changes the real terminal and the model together. If only one changed, the client would wrap
    // at one width and the model at another.
    void resize(unsigned short columns)
    {
        const winsize size{ROWS, columns, 0, 0};
        ioctl(terminal, TIOCSWINSZ, &size);  // the client is told by SIGWINCH
        screen->resize(ROWS, columns);
    }

    // What the client drew, to the screen; what the screen answers, to the client.
    void feed_screen()
    {
        // Counted from the raw output before it is cleared below, so each request is counted once
        // however often the screen is fed.
        for (std::size_t at = client.out.find("\033[6n"); at != std::string::npos;
             at = client.out.find("\033[6n", at + 1)) {
            ++position_requests;
        }
        written += client.out;
        bells += std::count(client.out.begin(), client.out.end(), '\a');
        // Takes the text between reverse video on (4 bytes) and off. For "\033[7mAlice\033[27m"
        // the start is 0 and the end marker is at 9, so 9 - 0 - 4 = 5 characters are kept:
        // "Alice".
        for (std::size_t at = client.out.find("\033[7m"); at != std::string::npos;
             at = client.out.find("\033[7m", at + 1)) {
            marked.push_back(client.out.substr(at + 4, client.out.find("\033[27m", at) - at - 4));
        }
        screen->feed(client.out);
        // From here on client.out holds only what has not been drawn yet. A test that wants to
        // search the output itself must do so before feeding, or look in written.
        client.out.clear();
        // A terminal answers a cursor request on the same line its keys come in by, so the replies
        // are typed to the client. They are then cleared, so that no request is answered twice.
        if (!screen->replies.empty()) type(client, screen->replies);
        screen->replies.clear();
    }

    std::string next_chat()
    {
        // With no chat in time the result is a text no test expects, so the comparison fails with
        // something readable and loops that collect lines have a mark to stop at.
        const std::optional<Datagram> chat = next_after_logins(server);
        return chat ? text_of(chat->bytes) : "<nothing>";
    }

    // The last n lines of the screen.
    std::vector<std::string> last_lines(std::size_t n) const
    {
        const std::vector<std::string> lines = screen->lines();
        // Asking for more lines than there are gives them all. The shorter list then differs from
        // the expected one instead of being read from before its start.
        return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
    }

    // Lines with every time of day masked: own lines carry the local time.
    static std::vector<std::string> masked(std::vector<std::string> lines)
    {
        for (std::string& line : lines) line = mask_times(line);
        return lines;
    }

    // The user's own line as the screen shows it after Enter, time masked.
    std::string own(const std::string& text) const
    {
        // The editions differ in the blanks inside the brackets; the hh:mm:ss is what masking
        // makes of any time.
        return edition() == Edition::styled ? "alice [ hh:mm:ss ] : " + text : "alice [hh:mm:ss] : " + text;
    }

    // Feeds the client's output to the screen until its last lines read
    // expected (times of day masked on both sides), and, when given, the
    // cursor stands at that column.
    ::testing::AssertionResult screen_ends_with(const std::vector<std::string>& expected, int column = -1)
    {
        // Draws whatever has come, then checks the lines and the cursor at the same moment. A
        // negative column means the cursor is not checked.
        const auto shown = [&] {
            feed_screen();
            return masked(last_lines(expected.size())) == masked(expected) &&
                   (column < 0 || screen->cursor_column() == column);
        };
        // Between tries the client's output is pumped for 20 ms, so the wait itself keeps the
        // terminal read and the cursor requests answered.
        if (wait_until(shown, PATIENCE, [&] { pump(client, 20ms); })) return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "the screen ends with:";
        // Two lines more than were expected, to show what stood above when a row is missing or
        // doubled.
        for (const std::string& line : last_lines(expected.size() + 2)) failure << "\n  [" << line << "]";
        failure << "\n  cursor at column " << screen->cursor_column();
        return failure;
    }

    // Compares the present mode with the one found before the client changed it: the local, input
    // and output flags, and the two settings that govern reads outside line mode. It asks through
    // the test's own descriptor, so it works after the client has exited.
    bool mode_restored()
    {
        termios now{};
        tcgetattr(terminal, &now);
        const termios& found = client.found_mode;
        return now.c_lflag == found.c_lflag && now.c_iflag == found.c_iflag && now.c_oflag == found.c_oflag &&
               now.c_cc[VMIN] == found.c_cc[VMIN] && now.c_cc[VTIME] == found.c_cc[VTIME];
    }

    // True when line mode, echo and signal keys are all off. Keys then come one at a time and
    // undrawn, and Ctrl-C arrives as the byte 3 instead of raising a signal, which is why the
    // client has to act on it itself.
    bool in_chat_mode()
    {
        termios now{};
        tcgetattr(terminal, &now);
        return (now.c_lflag & (ICANON | ECHO | ISIG)) == 0;
    }

    UdpPeer server;
    Process client;
    // Made here as well as in start(), so the pointer is never null, even in a test that spawns
    // its client by itself.
    std::unique_ptr<TerminalScreen> screen = std::make_unique<TerminalScreen>(ROWS, 80);
    int terminal = -1;
    // Zero until log_in() has seen a login; a new client's port replaces it at the next one.
    std::uint16_t client_port = 0;
    int position_requests = 0;        // the client asked the terminal where its cursor is
    // Never cleared by feed_screen(), unlike client.out, so a test can search the whole session
    // for a sequence.
    std::string written;              // all the client wrote to its terminal
    long bells = 0;                   // BEL bytes written
    std::vector<std::string> marked;  // what was written in reverse video
};

TEST_P(Editor, AnArrivingLineStandsAboveTheHalfTypedLine)
{
    start();
    log_in("alice");
    EXPECT_TRUE(in_chat_mode());
    EXPECT_TRUE(screen->bracketed_paste);
    type(client, "half a li");
    ASSERT_TRUE(screen_ends_with({"half a li"}));
    server.send_to(client_port, STYLED_HELLO);
    // Column 9 is the length of "half a li": the cursor is back at the end of the typed text after
    // the redraw.
    EXPECT_TRUE(screen_ends_with({"Your username: alice", "bob [ 12:00:00 ] : hello", "half a li"}, 9));
    EXPECT_TRUE(screen->pen_is_default()) << "the line ends in the default colours";
    server.send_to(client_port, "evil\033[2J\033]0;title\007 \xC2\x9B hidden\033[8m");
    EXPECT_TRUE(screen_ends_with({"bob [ 12:00:00 ] : hello", "evil?[2J?]0;title? ?? hidden", "half a li"}, 9));
    EXPECT_TRUE(screen->pen_is_default()) << "a colour a line leaves set is reset";
    // Finishes the line begun before both arrivals. That "half a line" is sent whole shows the
    // arrivals left the text alone, not only its picture.
    type(client, "ne\r");
    EXPECT_EQ(next_chat(), "half a line");
    EXPECT_TRUE(screen_ends_with({"evil?[2J?]0;title? ?? hidden", own("half a line")}))
        << "the line sent shows as the others see it";
    server.send_to(client_port, "after");
    ASSERT_TRUE(screen_ends_with({own("half a line"), "after"}, 0));
    EXPECT_EQ(screen->unknown, "");
}

TEST_P(Editor, HelpShowsTheKeysAndSendsNothingAndADoubleSlashSendsOneSlashLess)
{
    start();
    log_in("alice");
    type(client, "/help\r");
    ASSERT_TRUE(screen_ends_with({"[ i ]   TEXT goes to NAME alone; /help shows this, sending nothing; a line",
                                  "[ i ]   that starts with // is sent with one / less."}));
    EXPECT_TRUE(server.silent_for(300ms)) << "nothing is sent";
    for (const auto& [typed, sent] : {std::pair{"//help", "/help"}, {"/who", "/who"}, {"/me waves", "/me waves"}}) {
        type(client, std::string(typed) + "\r");
        EXPECT_EQ(next_chat(), sent) << typed;
    }
    // The server's question is no line of the chat: its answer shows, not it.
    ASSERT_TRUE(screen_ends_with({own("/help"), "* " + own("waves")})) << "an action shows as the others see it";
}

TEST_P(Editor, ALineThatNamesTheUserMarksTheNameAndRingsTheBellOnceASecond)
{
    start();
    log_in("alice");
    // Here the name is only part of a longer word and must not count. In the next two lines it
    // stands by itself: after an @ and in another case, before a colon, and before a question
    // mark.
    server.send_to(client_port, "bob [12:00:00] : malice aforethought");
    server.send_to(client_port, "bob [12:00:00] : hi @Alice, and alice:");
    server.send_to(client_port, "carol [12:00:00] : alice?");
    ASSERT_TRUE(screen_ends_with({"bob [12:00:00] : malice aforethought",
                                  "bob [12:00:00] : hi @Alice, and alice:", "carol [12:00:00] : alice?"}));
    // Three marks from the last two lines: two in bob's second line, written as the sender wrote
    // them, and one in carol's. "malice" adds none.
    EXPECT_EQ(marked, (std::vector<std::string>{"Alice", "alice", "alice"}));
    EXPECT_EQ(bells, 1) << "one bell a second at most";
    // Just over the one second in which a further bell is held back.
    std::this_thread::sleep_for(1100ms);
    server.send_to(client_port, "bob [12:00:01] : alice");
    ASSERT_TRUE(screen_ends_with({"bob [12:00:01] : alice"}));
    EXPECT_EQ(bells, 2);
    EXPECT_TRUE(screen->pen_is_default());

    start(80, {"--no-bell"});
    // start() keeps the tallies, so the two bells and four marks so far are dropped before the new
    // client hears anything.
    bells = 0;
    marked.clear();
    log_in("alice");
    server.send_to(client_port, "bob [12:00:02] : alice");
    ASSERT_TRUE(screen_ends_with({"bob [12:00:02] : alice"}));
    EXPECT_EQ(marked, std::vector<std::string>{"alice"}) << "still marked";
    EXPECT_EQ(bells, 0) << "--no-bell";
}

TEST_P(Editor, AStyledServersLineMarksTheMentionRingsAndWrapsUnderItsMessage)
{
    // The styled server's exact bytes, through the whole display: the
    // sender's colour, the mention and the wrap each find the message.
    start(40);
    log_in("alice");
    server.send_to(client_port,
                   "\033[0;32mbob\033[0;34m [ 12:00:03 ] \033[0m: \033[1;33mhi alice, the build is green and the "
                   "release goes out at noon\033[0m");
    ASSERT_TRUE(screen_ends_with({"bob [ 12:00:03 ] : hi alice, the build", "                   is green and the",
                                  "                   release goes out at", "                   noon"}));
    EXPECT_EQ(marked, std::vector<std::string>{"alice"});
    EXPECT_EQ(bells, 1);
    EXPECT_TRUE(screen->pen_is_default());
}

TEST_P(Editor, TheLongestLineShowsWholeWithItsMentionMarked)
{
    start();
    log_in("alice");
    // The styled server's longest line: marking the mention makes it longer than a datagram.
    const std::string head = "\033[0;32mbob\033[0;34m [ 12:00:03 ] \033[0m: \033[1;33m";
    const std::string tail = " alice ok\033[0m";
    server.send_to(client_port, head + std::string(MESSAGE_SIZE - 1 - head.size() - tail.size(), 'y') + tail);
    const auto ends_whole = [&] {
        feed_screen();
        const std::string last = last_lines(1).front();
        return last.size() >= 8 && last.substr(last.size() - 8) == "alice ok";
    };
    EXPECT_TRUE(wait_until(ends_whole, PATIENCE, [&] { pump(client, 20ms); })) << last_lines(1).front();
    EXPECT_EQ(marked, std::vector<std::string>{"alice"});
    EXPECT_TRUE(screen->pen_is_default()) << "no colour of the line stays on";
}

TEST_P(Editor, TheStyledEditionDrawsEachSendersNameInAColourOfItsOwn)
{
    start();
    log_in("alice");
    server.send_to(client_port, STYLED_HELLO);
    ASSERT_TRUE(screen_ends_with({"bob [ 12:00:00 ] : hello"}));
    // bob's colour is cyan, by the hash of his name; the plain edition passes
    // the server's green through as it came.
    const std::string colour = edition() == Edition::styled ? "\033[0;36m" : "\033[0;32m";
    // The sequence after the name is matched too, which ties the colour to the name itself. The
    // raw bytes are searched because the screen's lines are text alone.
    EXPECT_NE(written.find(colour + "bob\033[0;34m"), std::string::npos) << ::testing::PrintToString(written);
}

TEST_P(Editor, TabCompletesANameFromWhatArrived)
{
    start();
    log_in("alice");
    server.send_to(client_port, "[+] Bartholomew is here");
    server.send_to(client_port, STYLED_HELLO);
    // Both lines must have arrived before Tab is pressed, as completion draws its names from them.
    ASSERT_TRUE(screen_ends_with({"[+] Bartholomew is here", "bob [ 12:00:00 ] : hello"}));
    // "bar" finds Bartholomew although the case differs. "b" fits both names, and two Tabs in a
    // row end at bob.
    type(client, "hi bar\t, and b\t\t\r");
    EXPECT_EQ(next_chat(), "hi Bartholomew, and bob");
}

TEST_P(Editor, ALineTallerThanTheTerminalIsLeftWholeInTheScrollback)
{
    start(40);
    log_in("alice");
    // 60 rows of words at 40 columns: far taller than the 24-row terminal.
    std::string typed;
    // Numbered words make every part of the line different, so a lost, doubled or swapped row
    // cannot go unnoticed in the comparison below.
    for (int i = 0; typed.size() < 2400; ++i) typed += "w" + std::to_string(i) + " ";
    typed.pop_back();
    type(client, typed + "\r");
    std::string sent;
    // The line is too long for one message and comes in pieces, which are joined until the lengths
    // match. "<nothing>" ends the loop if a piece fails to come.
    for (std::string piece; sent.size() < typed.size() && (piece = next_chat()) != "<nothing>";) sent += piece;
    ASSERT_EQ(sent, typed);
    const std::string last = typed.substr(typed.rfind(' ') + 1);
    ASSERT_TRUE(wait_until(
        [&] {
            feed_screen();
            const std::vector<std::string> lines = screen->lines();
            // The length is checked first, as a last row shorter than the word would make the
            // subtraction wrap round.
            return !lines.empty() && lines.back().size() >= last.size() &&
                   lines.back().substr(lines.back().size() - last.size()) == last;
        },
        PATIENCE, [&] { pump(client, 20ms); }));
    // The lines shown as sent, their heads and blanks taken out, hold the
    // whole line in order (a piece may end inside a word, as the others see it).
    std::string shown;
    // The model's lines include those scrolled off the top, which is where most of this line now
    // is.
    for (const std::string& row : screen->lines()) shown += mask_times(row);
    for (const char* head : {"alice [ hh:mm:ss ] : ", "alice [hh:mm:ss] : "}) {
        for (std::size_t at; (at = shown.find(head)) != std::string::npos;) shown.erase(at, std::strlen(head));
    }
    // Wrapping may drop or add blanks at row ends and starts, so blanks are taken out of both
    // sides and only the words and their order are compared.
    std::erase(shown, ' ');
    std::string compact = typed;
    std::erase(compact, ' ');
    EXPECT_NE(shown.find(compact), std::string::npos) << shown;
}

TEST_P(Editor, ATerminalThatTakesNoOutputLosesNoLineAndKeysStillWork)
{
    start();
    log_in("alice");
    ASSERT_TRUE(screen_ends_with({"Your username: alice"}));
    // The terminal's reader stops reading while 500 long lines arrive, far
    // more than the terminal's buffer and the socket's together hold.
    const std::string padding(900, 'p');
    // About 450 kB in all. Nothing pumps the client in this loop, so its output stays unread and
    // its terminal fills up.
    for (int i = 0; i < 500; ++i) {
        server.send_to(client_port, "line " + std::to_string(i) + " " + padding);
        std::this_thread::sleep_for(1ms);  // a busy chat's pace, which no socket buffer overflows at
    }
    type(client, "typed meanwhile\r");
    // Only the server's socket is read here, not the terminal, so the client has to send this line
    // while its output is still stuck.
    EXPECT_EQ(next_chat(), "typed meanwhile") << "keys are read and lines sent meanwhile";
    ASSERT_TRUE(wait_until(
        [&] {
            feed_screen();
            const std::vector<std::string> lines = screen->lines();
            return std::any_of(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("line 499 ", 0) == 0; });
        },
        2 * PATIENCE, [&] { pump(client, 20ms); }));
    // A set, so a line that was drawn twice counts once. The padding wraps over several rows, and
    // only the first of them starts with "line " and has the number.
    std::set<int> shown;
    for (const std::string& row : screen->lines()) {
        if (row.rfind("line ", 0) == 0) shown.insert(std::stoi(row.substr(5)));
    }
    EXPECT_EQ(shown.size(), 500u) << "every line, or the count of those not shown";
}

TEST_P(Editor, NoColorLeavesEveryColourOut)
{
    start(80, {}, {"NO_COLOR=1"});
    log_in("alice");
    server.send_to(client_port, STYLED_HELLO);
    ASSERT_TRUE(screen_ends_with({"bob [ 12:00:00 ] : hello"}));
    type(client, "mine\r");
    ASSERT_TRUE(screen_ends_with({"bob [ 12:00:00 ] : hello", own("mine")}));
    // The beginnings of the colour sequences in the line received, and the reset at its end:
    // "\033[0;3" covers both the name's 32 and the time's 34.
    for (const char* colour : {"\033[0;3", "\033[1;3", "\033[0m"}) {
        EXPECT_EQ(written.find(colour), std::string::npos) << ::testing::PrintToString(written);
    }
}

// Ctrl-S, pressed by habit to save, would stop the terminal's output while
// flow control is on, and the client with it.
TEST_P(Editor, CtrlSSearchesForwardAndNeverStopsTheScreen)
{
    start();
    log_in("alice");
    type(client, "sent before\r");
    EXPECT_EQ(next_chat(), "sent before");
    type(client, "\x13");  // Ctrl-S
    // The search prompt shows that the client got Ctrl-S as a key; the terminal did not keep it
    // for flow control.
    ASSERT_TRUE(screen_ends_with({"(i-search)`':"}));
    for (int i = 0; i < 500; ++i) {
        server.send_to(client_port, "line " + std::to_string(i));
        std::this_thread::sleep_for(1ms);  // a busy chat's pace, which no socket buffer overflows at
    }
    // The arrivals are still drawn after Ctrl-S, and the search prompt stays the last row under
    // all 500 of them.
    EXPECT_TRUE(screen_ends_with({"line 498", "line 499", "(i-search)`':"}));
    type(client, "\x07\x11x");  // Ctrl-G leaves the search; Ctrl-Q is no key of its own
    EXPECT_TRUE(screen_ends_with({"line 499", "x"}, 1));
}

TEST_P(Editor, ALoneEscapeLeavesASearchOnTheScreenTooAndEnterSendsWhatIsShown)
{
    start();
    log_in("alice");
    type(client, "hello there\r");
    EXPECT_EQ(next_chat(), "hello there");
    // Ctrl-R with a draft on the line: the search finds "hello there" in the history and shows it
    // in place of "shown".
    type(client, "shown\x12hel");
    ASSERT_TRUE(screen_ends_with({"(reverse-i-search)`hel': hello there"}));
    // Escape is also the first byte of arrow keys and of cursor reports, so the client can know it
    // for a lone key only when nothing follows it.
    type(client, "\033");
    EXPECT_TRUE(screen_ends_with({"shown"}, 5)) << "back at the line as it was, drawn";
    // Enter has to send the draft and not the line the search had found, as the draft is what the
    // screen shows.
    type(client, "\r");
    EXPECT_EQ(next_chat(), "shown");
}

TEST_P(Editor, TheScreenShowsTheLineAsItWillBeSentWithTheCursorInPlace)
{
    start();
    log_in("alice");
    // Nothing has arrived to complete from, and the Tab stays in the line. "tab" and five blanks
    // reach column 8, "then" ends at 12, and two steps left give 10.
    type(client, "tab\tthen" + LEFT + LEFT);
    EXPECT_TRUE(screen_ends_with({"tab     then"}, 10)) << "a tab as blanks to the next tab stop";
    // Ctrl-E goes to the end first, so that Ctrl-U, which erases back from the cursor, takes the
    // whole line. The literal is split after \x15 because the "c" of "control" would be read as
    // one more hex digit.
    type(client,
         "\x05\x15"
         "control\x07\x0F\x1E\xC2\x85 free");
    EXPECT_TRUE(screen_ends_with({"control free"}, 12)) << "no control reaches the line or the terminal";
    type(client, "\r");
    EXPECT_EQ(next_chat(), "control free");
    EXPECT_EQ(screen->unknown, "");
}

TEST_P(Editor, WideCharactersMeetingTheMarginLeaveNoStaleRows)
{
    start();
    log_in("al");
    resize(10);
    // 9 columns, then a rocket (2 columns) that does not fit the last one.
    const std::string rocket = "\xF0\x9F\x9A\x80";
    const std::string check = "\xE2\x9C\x85";
    // The nine digits leave one column of ten free, too few for the rocket, which starts the next
    // row. There the rocket, "ab", the check mark and the last character take 2 + 2 + 2 + 2 = 8
    // columns.
    type(client, "123456789" + rocket + "ab" + check + "\xE6\xBC\xA2");
    ASSERT_TRUE(screen_ends_with({"123456789", rocket + "ab" + check + "\xE6\xBC\xA2"}, 8));
    for (const char* arrival : {"first arrival", "second", "third"}) {
        server.send_to(client_port, arrival);
        ASSERT_TRUE(screen_ends_with({"123456789", rocket + "ab" + check + "\xE6\xBC\xA2"}, 8)) << arrival;
    }
    const std::vector<std::string> lines = screen->lines();
    // Counts the scrolled rows too. A redraw that went up one row too few would leave the old
    // first row behind at each arrival.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "123456789"), 1) << "no stale copy of the first row";
    // Five Backspaces for five characters, whatever their bytes or columns. What is left ends at
    // column 9 of the row above, so the second row has to be cleared as well.
    type(client, "\x7F\x7F\x7F\x7F\x7F");  // back across the margin
    ASSERT_TRUE(screen_ends_with({"third", "123456789"}, 9));
    type(client, "\x15");
    ASSERT_TRUE(screen_ends_with({"third"}, 0));
    // Rows count from zero, so the number of visible lines is also the index of the row just below
    // them, where the emptied line now stands.
    EXPECT_EQ(screen->cursor_row(), static_cast<int>(screen->lines().size() - screen->scrolled.size()));
    type(client, "x\r");
    EXPECT_EQ(next_chat(), "x");
    EXPECT_EQ(screen->unknown, "");
}

TEST_P(Editor, AClusterTerminalsDisagreeOnIsDrawnAtTheWidthThisOneGivesIt)
{
    // Joined emoji (a woman, a joiner, a computer): one character of two
    // columns to some terminals, two characters of four to this one. At 20
    // columns the line takes one row at the first width and two at the other.
    const std::string joined = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
    // At two columns the emoji makes 15 + 2 + 2 = 19, which fits in 20. At four it makes 21, which
    // does not.
    const std::string typed = "123456789012345" + joined + "ab";
    start(20);
    log_in("al");
    type(client, typed);
    // The line's rows, joined, after the last arrival; each row of it once.
    const auto whole_below = [&](const std::string& arrival) {
        feed_screen();
        const std::vector<std::string> lines = screen->lines();
        const auto at = std::find(lines.begin(), lines.end(), arrival);
        if (at == lines.end()) return false;
        std::string joined;
        for (auto row = at + 1; row != lines.end(); ++row) joined += *row;
        // The rows below the arrival must add up to the typed text, and just one row anywhere,
        // scrolled ones included, may start like it. The second part catches a stale copy left
        // above the arrival.
        return joined == typed && std::count_if(lines.begin(), lines.end(),
                                                [](const std::string& l) { return l.rfind("12345", 0) == 0; }) == 1;
    };
    for (const char* arrival : {"one", "two", "three"}) {
        server.send_to(client_port, arrival);
        ASSERT_TRUE(wait_until([&] { return whole_below(arrival); }, PATIENCE, [&] { pump(client, 20ms); })) << arrival;
    }
    // Three Backspaces take "b", "a" and the whole emoji: the joined characters are erased as one,
    // however many columns they have here.
    type(client, "\x7F\x7F\x7F");  // the emoji too
    ASSERT_TRUE(screen_ends_with({"three", "123456789012345"}, 15)) << "the cursor where the emoji was";
    type(client, "\r");
    EXPECT_EQ(next_chat(), "123456789012345");
    EXPECT_EQ(screen->unknown, "");
}

TEST_P(Editor, AReceivedClusterTerminalsDisagreeOnIsMeasuredBeforeItsLineIsWrapped)
{
    // The joined emoji is two columns to some terminals, four to this one. At
    // 20 columns, "xy" after it fits the first row at the first width; at
    // this terminal's, the word goes whole to an indented row of its own.
    const std::string joined = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
    start(20);
    log_in("al");
    // The client may have asked during the login already, so only the requests after this point
    // are counted.
    const int asked_before = position_requests;
    // The digits and the blank take 16 columns. With an emoji of two, "xy" ends exactly at column
    // 20; with one of four it would end at 22, so the word moves down.
    server.send_to(client_port, "123456789012345 " + joined + "xy");
    server.send_to(client_port, "after it");
    EXPECT_TRUE(screen_ends_with({"123456789012345", "  " + joined + "xy", "after it"}));
    EXPECT_EQ(position_requests, asked_before + 1) << "asked once, before the line was drawn";
    EXPECT_EQ(screen->unknown, "");
}

TEST_P(Editor, ManyCharactersToLearnAreAskedOfTheTerminalOnceEachAndAFewASecond)
{
    start(80);
    log_in("al");
    // 80 distinct flags: each a pair of regional indicators, each to learn.
    std::string flags;
    for (int i = 0; i < 80; ++i) {
        for (const int letter : {i / 26, i % 26}) {
            flags += "\xF0\x9F\x87";
            // A regional indicator's last byte runs from 0xA6 for A to 0xBF for Z, so adding 0 to
            // 25 stays within one byte. The pair (i / 26, i % 26) is different for each i.
            flags += static_cast<char>(0xA6 + letter);
        }
    }
    type(client, flags);
    const auto asked_within = [&](Millis how_long) {
        const int before = position_requests;
        // The condition never holds, so this runs for the whole time. Feeding the screen at each
        // step matters: it sends the terminal's answers, without which the client would be left
        // waiting.
        wait_until([] { return false; }, how_long,
                   [&] {
                       pump(client, 20ms);
                       feed_screen();
                   });
        return position_requests - before;
    };
    const int asked = asked_within(1000ms);
    EXPECT_GE(asked, 2);
    EXPECT_LE(asked, 6) << "a few a second";
    // Plain text that needs no measuring must be shown while most of the flags are still to be
    // learnt.
    server.send_to(client_port, "not held back");
    ASSERT_TRUE(wait_until(
        [&] {
            feed_screen();
            const std::vector<std::string> lines = screen->lines();
            return std::find(lines.begin(), lines.end(), "not held back") != lines.end();
        },
        PATIENCE, [&] { pump(client, 20ms); }));
    type(client, "\r");
    EXPECT_EQ(next_chat(), flags);
    EXPECT_EQ(screen->unknown, "");
}

TEST_P(Editor, AReceivedLineOfManyCharactersToLearnHoldsBackNoLaterLineInAQuietChat)
{
    start(80);
    log_in("al");
    // Six distinct flags in one line, then one more line, then quiet: the
    // first waits for one width at most, and the second behind it.
    std::string flags;
    for (int i = 0; i < 6; ++i) {
        for (const int letter : {20, i}) flags += "\xF0\x9F\x87" + std::string(1, static_cast<char>(0xA6 + letter));
    }
    const int asked_before = position_requests;
    server.send_to(client_port, "bob [12:00:00] : " + flags);
    server.send_to(client_port, "bob [12:00:01] : after the flags");
    ASSERT_TRUE(screen_ends_with({"bob [12:00:01] : after the flags"}));
    EXPECT_LE(position_requests - asked_before, 1) << "one width asked, not one per flag";
    EXPECT_EQ(screen->unknown, "");
}

TEST_P(Editor, ACursorReportThatComesInPiecesIsNeverTyped)
{
    start(40);
    log_in("al");
    type(client, "two");
    ASSERT_TRUE(screen_ends_with({"two"}));
    resize(30);
    // The terminal is asked where its cursor is; it answers in two pieces, far apart.
    ASSERT_TRUE(wait_until([&] { return client.out.find("\033[6n") != std::string::npos; }, PATIENCE,
                           [&] { pump(client, 20ms); }));
    // The request is dropped unfed, so the model never answers it and the pieces below are the
    // only reply.
    client.out.clear();
    // The first byte alone looks like the Escape key, and after this pause the rest could pass for
    // typed text. Column 4, counted from one, is where the cursor stands after "two".
    type(client, "\033");
    std::this_thread::sleep_for(120ms);
    type(client, "[24;4R");
    type(client, " three\r");
    EXPECT_EQ(next_chat(), "two three");
}

TEST_P(Editor, AResizeRedrawsAWrappedLineAtTheNewWidth)
{
    start(20);
    log_in("al");
    const std::string typed = "0123456789abcdefghij0123456789ABCDEFGHIJxyz";
    type(client, typed);
    ASSERT_TRUE(screen_ends_with({"0123456789abcdefghij", "0123456789ABCDEFGHIJ", "xyz"}));
    server.send_to(client_port, "a line from far away");
    ASSERT_TRUE(screen_ends_with({"a line from far away", "0123456789abcdefghij", "0123456789ABCDEFGHIJ", "xyz"}));
    resize(50);
    // All 43 characters now fit on one row, and the cursor stands after the last.
    ASSERT_TRUE(screen_ends_with({"a line from far away", "0123456789abcdefghij0123456789ABCDEFGHIJxyz"}, 43));
    type(client, "\x7F");  // once wider, Backspace erases nothing but its character
    ASSERT_TRUE(screen_ends_with({"a line from far away", "0123456789abcdefghij0123456789ABCDEFGHIJxy"}));
    resize(15);
    // The 42 characters left make rows of 15, 15 and 12. The line that arrived earlier shows only
    // its first 15 columns; the typed line alone is laid out anew.
    ASSERT_TRUE(screen_ends_with({"a line from far", "0123456789abcde", "fghij0123456789", "ABCDEFGHIJxy"}, 12));
    server.send_to(client_port, "later");
    ASSERT_TRUE(screen_ends_with({"later", "0123456789abcde", "fghij0123456789", "ABCDEFGHIJxy"}, 12));
    type(client, "\r");
    EXPECT_EQ(next_chat(), typed.substr(0, typed.size() - 1));
    EXPECT_EQ(screen->unknown, "");
}

TEST_P(Editor, APastedBlockSendsItsLinesAndRaisesNoSignal)
{
    start();
    log_in("alice");
    // The control bytes inside the paste are left out of the lines and do not act as keys, and
    // each "\r\n" ends one line. What follows the end of the paste is typed as usual.
    type(client, PASTE_START + "before\x03" + "after\r\nintr\x1A-\x1C" + "b next\r\n" + PASTE_END + "typed\r");
    EXPECT_EQ(next_chat(), "beforeafter");
    EXPECT_EQ(next_chat(), "intr-b next");
    EXPECT_EQ(next_chat(), "typed");
    EXPECT_FALSE(client.status) << "still running";
    EXPECT_TRUE(in_chat_mode());
}

TEST_P(Editor, ALongPasteIsSentOnlyWhenItsUserSaysSo)
{
    const auto paste = [](int lines) {
        std::string block = PASTE_START;
        for (int i = 0; i < lines; ++i) block += "pasted " + std::to_string(i) + "\r\n";
        return block + PASTE_END;
    };
    // A hundred lines pass without a question and 150 do not. The two drafts check both ends: one
    // is sent with the paste, the other is handed back.
    const struct {
        const char* what;
        int lines;
        std::string answer;  // "" when no question is asked
        bool sent;
        std::string draft;  // typed before the paste, which joins its first line
    } cases[] = {
        {"a hundred lines go at once", 100, "", true, ""},
        {"more are asked about, and go on y", 150, "y", true, "about "},
        {"or not on n, which gives the draft back", 150, "n", false, "draft "},
    };
    for (const auto& c : cases) {
        start();
        log_in("alice");
        type(client, c.draft);
        type(client, paste(c.lines));
        if (!c.answer.empty()) {
            EXPECT_TRUE(
                screen_ends_with({"Your username: alice", "send " + std::to_string(c.lines) + " pasted lines? (y/n)"}))
                << c.what << ": only the question shows, nothing of the paste";
            EXPECT_TRUE(server.silent_for(300ms)) << c.what << ": nothing goes before the answer";
            // The "x" must neither answer the question nor get into the line; the last comparison
            // of the case would show it if it did.
            type(client, "x" + c.answer);  // a key that answers nothing, then the answer
        }
        if (c.sent) {
            for (int i = 0; i < c.lines; ++i) {
                // The draft was on the line when the paste came, so only the first line has it:
                // "about pasted 0", then "pasted 1".
                ASSERT_EQ(next_chat(), (i == 0 ? c.draft : "") + "pasted " + std::to_string(i)) << c.what;
            }
            EXPECT_TRUE(screen_ends_with({own("pasted " + std::to_string(c.lines - 1))}))
                << c.what << ": shown as sent";
        } else {
            // The draft is back as the typed line (the screen keeps no trailing blank).
            EXPECT_TRUE(screen_ends_with({"[-] " + std::to_string(c.lines) + " pasted lines not sent", "draft"}, 6))
                << c.what;
        }
        EXPECT_TRUE(server.silent_for(300ms)) << c.what;
        type(client, "typed\r");
        // After a refusal the draft is still on the line, so the typed text joins it: "draft
        // typed".
        EXPECT_EQ(next_chat(), (c.sent ? "" : c.draft) + "typed")
            << c.what << ": the line typed after it, and nothing else";
    }
}

TEST_P(Editor, CtrlCStopsLinesGoingOutClearsALineAndLeavesOnAnEmptyOne)
{
    start();
    log_in("alice");
    std::string block = PASTE_START;
    for (int i = 0; i < 1000; ++i) block += "line " + std::to_string(i) + "\r\n";
    type(client, block + PASTE_END);
    ASSERT_TRUE(screen_ends_with({"send 1000 pasted lines? (y/n)"}));
    type(client, "y");
    ASSERT_EQ(next_chat(), "line 0");
    type(client, "\x03");
    ASSERT_TRUE(wait_until(
        [&] {
            feed_screen();
            const std::vector<std::string> lines = screen->lines();
            return std::any_of(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.find(" lines not sent") != std::string::npos; });
        },
        PATIENCE, [&] { pump(client, 20ms); }));
    int received = 1;
    while (server.receive(300ms)) ++received;
    EXPECT_LT(received, 1000) << "the rest did not go";
    // Each line shows as it is sent: none of those stopped ever showed.
    feed_screen();
    const std::vector<std::string> rows = screen->lines();  // the scrolled ones too
    const auto shown = std::count_if(rows.begin(), rows.end(),
                                     [](const std::string& row) { return row.find("] : line ") != std::string::npos; });
    EXPECT_EQ(shown, received) << "lines shown as sent";
    EXPECT_FALSE(client.status) << "still running";
    // On a line with text, Ctrl-C clears it, sending nothing; Ctrl-Y puts it back.
    type(client, "half typed");
    ASSERT_TRUE(screen_ends_with({"half typed"}));
    type(client, "\x03");
    ASSERT_TRUE(wait_until(
        [&] {
            feed_screen();
            const std::vector<std::string> lines = screen->lines();
            return screen->cursor_column() == 0 && std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
                       return l.find("half typed") != std::string::npos;
                   });
        },
        PATIENCE, [&] { pump(client, 20ms); }))
        << "the line is cleared";
    EXPECT_TRUE(server.silent_for(300ms)) << "nothing is sent";
    EXPECT_FALSE(client.status) << "still running";
    type(client, "\x19");
    ASSERT_TRUE(screen_ends_with({"half typed"}));
    type(client, "\x03\x03");
    EXPECT_EQ(wait_exit(client), 128 + SIGINT) << "on an empty line, Ctrl-C leaves";
}

TEST_P(Editor, ADumbTerminalOrNoneNamedIsNotEditedOnNorColoured)
{
    for (const char* term : {"TERM=dumb", "TERM"}) {  // the latter unsets it
        start(80, {}, {term});
        type(client, "alice\n");
        const std::optional<Datagram> login = server.receive();
        ASSERT_TRUE(login) << term;
        server.send_to(login->from_port, STYLED_HELLO);
        ASSERT_TRUE(wait_for_output(client, "bob [ 12:00:00 ] : hello\r\n")) << term << ": " << client.out;
        type(client, "typed\n");
        EXPECT_EQ(next_chat(), "typed") << term;
        termios now{};
        tcgetattr(terminal, &now);
        EXPECT_NE(now.c_lflag & ICANON, 0u) << term << ": the terminal's own line editing";
        EXPECT_EQ(client.out.find('\033'), std::string::npos)
            << term << ": no escape sequence, neither of the client's own nor of the line's colours: " << client.out;
    }
}

TEST_P(Editor, AUsernameTooLongForTheLoginIsRefusedAndAskedAgain)
{
    start();
    // 49 characters but 50 bytes, as the last one takes two: the limit is counted in bytes.
    type(client, std::string(48, 'c') + "\xC3\xA9\r");  // 50 bytes
    EXPECT_TRUE(screen_ends_with({"[-] a username takes at most 49 bytes: type a shorter one"})) << "said, not cut";
    EXPECT_TRUE(server.silent_for(300ms)) << "no login";
    type(client, "bob\r");
    const std::optional<Datagram> login = server.receive();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->bytes, padded("bob", USERNAME_SIZE));
    EXPECT_TRUE(screen_ends_with({"Your username: bob"}));
}

TEST_P(Editor, TheUsernameIsEditedTooWithTheStyledPromptKept)
{
    start();
    ASSERT_TRUE(wait_for_output(
        client, edition() == Edition::styled ? "Enter your username:\r\n" : "Enter tour username:\r\n"));
    // The styled prompt goes on to a second row with a tab, so typing starts at column 8. The
    // plain edition has no such indent.
    if (edition() == Edition::styled) {
        ASSERT_TRUE(screen_ends_with({"Enter your username:"}, 8)) << "after a tab";
    }
    type(client, "bobby\x7F\x7F");
    type(client, "\r");
    const std::optional<Datagram> login = server.receive();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->bytes, padded("bob", USERNAME_SIZE));
    // The eight blanks are the prompt's tab. They have to survive the redraws that the two
    // Backspaces cause.
    const std::string prompt_line = edition() == Edition::styled ? "        bob" : "bob";
    EXPECT_TRUE(screen_ends_with({prompt_line, "Your username: bob"}));
}

TEST_P(Editor, EveryWayOfEndingLeavesTheTerminalAsFoundOnAFreshLine)
{
    const bool styled = edition() == Edition::styled;
    const std::string half_at_prompt = styled ? "        half" : "half";
    const struct {
        const char* how;
        bool at_prompt;      // typed at the username prompt
        std::string ending;  // the keys that end it, typed once "half" shows
        int signal;          // or the signal that does
        int status;
        std::string last_line;  // what the screen ends with, the cursor below it
        int rows_below = 1;     // where the cursor stands below the last line
    } cases[] = {
        {"end of input", false, "\x15\x04", 0, 0, styled ? "you are exited." : "Your username: alice"},
        {"end of input at the prompt", true, "\x15\x04", 0, 0, styled ? "you are exited." : "Enter tour username:"},
        // The interrupt key clears the line first, then ends the client.
        {"the interrupt key", false, "\x03\x03", 0, 128 + SIGINT, "Your username: alice"},
        // The styled prompt's blank row stays, its text cleared.
        {"the interrupt key at the prompt", true, "\x03\x03", 0, 128 + SIGINT,
         styled ? "Enter your username:" : "Enter tour username:", styled ? 2 : 1},
        {"the quit key", false, "\x1C", 0, 128 + SIGQUIT, "half"},
        {"SIGTERM", false, "", SIGTERM, 128 + SIGTERM, "half"},
        {"SIGHUP at the prompt", true, "", SIGHUP, 128 + SIGHUP, half_at_prompt},
        // The plain edition sends "quit" as chat; the end of input ends it then.
        {"quit", false, styled ? "\x15quit\r" : "\x15quit\r\x04", 0, 0,
         styled ? "you are exited." : "alice [hh:mm:ss] : quit"},
    };
    for (const auto& c : cases) {
        start();
        if (c.at_prompt) {
            ASSERT_TRUE(wait_for_output(client, "username:"));
        } else {
            log_in("alice");
            ASSERT_TRUE(in_chat_mode());
        }
        type(client, "half");
        ASSERT_TRUE(screen_ends_with({c.at_prompt ? half_at_prompt : "half"})) << c.how;
        type(client, c.ending);
        if (c.signal != 0) send_signal(client, c.signal);
        EXPECT_EQ(wait_exit(client), c.status) << c.how;
        EXPECT_TRUE(mode_restored()) << c.how;
        EXPECT_TRUE(screen_ends_with({c.last_line}, 0)) << c.how;
        EXPECT_EQ(screen->cursor_row(),
                  static_cast<int>(screen->lines().size() - screen->scrolled.size()) - 1 + c.rows_below)
            << "on the row below: " << c.how;
        EXPECT_TRUE(screen->pen_is_default()) << c.how;
        EXPECT_FALSE(screen->bracketed_paste) << c.how;
    }
}

TEST_P(Editor, StoppedAndContinuedTheLineIsDrawnAgain)
{
    const struct {
        const char* how;
        std::string key;  // typed
        int signal;       // or sent
    } cases[] = {{"Ctrl-Z", "\x1A", 0}, {"SIGTSTP", "", SIGTSTP}};
    for (const auto& c : cases) {
        start();
        log_in("alice");
        type(client, "half a line");
        ASSERT_TRUE(screen_ends_with({"half a line"})) << c.how;
        // With signal keys off, Ctrl-Z reaches the client as a byte, and the client has to stop
        // itself. The other case sends the signal from outside.
        type(client, c.key);
        if (c.signal != 0) send_signal(client, c.signal);
        // The restored mode is the sign that the client has handled the stop. Continuing it
        // earlier could overtake the stop.
        ASSERT_TRUE(wait_until([&] { return mode_restored(); })) << "stopped, the terminal is as found: " << c.how;
        ASSERT_TRUE(screen_ends_with({"half a line"}, 0)) << c.how;
        EXPECT_EQ(screen->cursor_row(), static_cast<int>(screen->lines().size() - screen->scrolled.size()))
            << "with the cursor on a fresh line: " << c.how;
        // Fed straight to the model, so the client knows nothing of this row and must draw its
        // line below it without wiping it out.
        screen->feed("$ fg\r\n");  // what the shell prints meanwhile
        send_signal(client, SIGCONT);
        // The old copy stays above as the shell's history, and the new one has the cursor at its
        // end, column 11.
        ASSERT_TRUE(screen_ends_with({"half a line", "$ fg", "half a line"}, 11)) << c.how;
        EXPECT_TRUE(in_chat_mode()) << c.how;
        type(client, "!\r");
        EXPECT_EQ(next_chat(), "half a line!") << c.how;
    }
}

TEST_P(Editor, AClientStoppedWhileLinesComeShowsThemAllOrSaysHowManyWereLostWhereTheyStood)
{
    start();
    log_in("alice");
    server.send_to(client_port, welcome("alice", 1));
    ASSERT_TRUE(screen_ends_with({welcome("alice", 1)}));
    // Stopped for three seconds while 300 lines come at 100 a second, each
    // a datagram of the server's size: more than a receive buffer of the
    // system's default size holds.
    constexpr int LINES = 300;
    send_signal(client, SIGSTOP);
    const auto begun = std::chrono::steady_clock::now();
    for (int i = 0; i < LINES; ++i) {
        std::this_thread::sleep_until(begun + i * 10ms);
        server.send_to(client_port, padded("bob [12:00:00] : line " + std::to_string(i), MESSAGE_SIZE));
    }
    send_signal(client, SIGCONT);
    // The last of them shows, or what was lost is told at the end of what
    // the socket held; then a line after them.
    ASSERT_TRUE(wait_until(
        [&] {
            feed_screen();
            const std::vector<std::string> rows = last_lines(2);
            return std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
                return row == "bob [12:00:00] : line 299" || row.find(" lines lost while ") != std::string::npos;
            });
        },
        PATIENCE, [&] { pump(client, 20ms); }))
        << screen->lines().size() << " rows, the last " << last_lines(3)[0] << " / " << last_lines(3)[1] << " / "
        << last_lines(3)[2];
    server.send_to(client_port, padded("bob [12:00:00] : after", MESSAGE_SIZE));
    ASSERT_TRUE(wait_until(
        [&] {
            feed_screen();
            const std::vector<std::string> lines = screen->lines();
            return std::find(lines.begin(), lines.end(), "bob [12:00:00] : after") != lines.end();
        },
        PATIENCE, [&] { pump(client, 20ms); }));
    // Each line in order; where some are missing, the row before says how many.
    const std::regex shown(R"(bob \[12:00:00\] : (line (\d+)|after))");
    const std::regex lost(R"(\[-\] (\d+) lines lost while the client was stopped)");
    int next = 0;
    int told = 0;  // lines said lost just before the row
    int said = 0;
    for (const std::string& row : screen->lines()) {
        std::smatch match;
        if (std::regex_match(row, match, lost)) {
            told = std::stoi(match[1]);
            said += told;
            continue;
        }
        if (!std::regex_match(row, match, shown)) continue;
        const int number = match[2].matched ? std::stoi(match[2]) : LINES;
        EXPECT_EQ(number, next + told) << "line " << next << " on: in order, and what is missing said before it";
        next = number + 1;
        told = 0;
    }
    EXPECT_EQ(next, LINES + 1) << "down to the line after";
    if (said > 0) std::printf("%d of %d lines lost and said\n", said, LINES);
}

// Runs each of the fixture's tests once for each edition, with the edition in the test's name.
INSTANTIATE_TEST_SUITE_P(Editions, Editor, ::testing::Values(PLAIN, STYLED), parameter_label);

}  // namespace

namespace {

// Goes through the editions itself instead of using the fixture, whose screen model is made for
// the other kind of terminal.
TEST(EditorCharset, AtALatin1TerminalTypedTextGoesAsUtf8AndWhatArrivesShowsInLatin1)
{
    const std::vector<std::string> latin1 = latin1_locale();
    if (latin1.empty()) GTEST_SKIP() << "no Latin-1 locale can be made here (localedef, the locales package)";
    for (const EditionUnderTest* edition : {&PLAIN, &STYLED}) {
        UdpPeer server;
        Process client = spawn({edition->client, "127.0.0.1", std::to_string(server.port)},
                               {.terminal = true, .environment = latin1});
        type(client, "alice\r");
        const std::optional<Datagram> login = server.receive();
        ASSERT_TRUE(login);
        // Each accented letter is one byte here and two in the UTF-8 the server must get.
        type(client, "caf\xE9 cr\xE8me\r");  // as a Latin-1 keyboard sends it
        const std::optional<Datagram> line = next_after_logins(server);
        ASSERT_TRUE(line);
        EXPECT_EQ(text_of(line->bytes), "caf\xC3\xA9 cr\xC3\xA8me") << "sent as UTF-8";
        // U+015B is C5 9B in UTF-8: its second byte, raw, is an 8-bit terminal's CSI.
        server.send_to(login->from_port,
                       "bob [12:00:00] : \xC5\x9B"
                       "2J caf\xC3\xA9");
        ASSERT_TRUE(wait_for_output(client, "2J caf"));
        // The wait above ends at "caf"; the accented letter's byte may still be on its way.
        pump(client, 100ms);
        EXPECT_NE(client.out.find("bob [12:00:00] : ?2J caf\xE9"), std::string::npos)
            << edition->label << ": written in Latin-1, with '?' for what it lacks";
        // An 8-bit terminal shows it as text: nothing of it was taken for a control.
        TerminalScreen screen(24, 80, false);
        screen.feed(client.out);
        const std::vector<std::string> lines = screen.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("bob [12:00:00] : ?2J caf", 0) == 0;
        })) << edition->label;
        // Checks every byte written, not only the line's. The accented letter as 0xE9 is outside
        // this range and may pass.
        for (const char byte : client.out) {
            const auto b = static_cast<unsigned char>(byte);
            EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << "a byte an 8-bit terminal takes for a control";
        }
    }
}

}  // namespace

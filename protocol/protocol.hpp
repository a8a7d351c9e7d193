// What the server and the client agree on: datagram sizes, the terminal style
// sequences and the two forms of the relayed line.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

enum class Edition { plain, styled };

// Every datagram is sent at the full size of its kind, NUL padded.
inline constexpr std::size_t USERNAME_SIZE = 50;   // login datagram
inline constexpr std::size_t MESSAGE_SIZE = 1024;  // chat and line datagrams, every receive buffer

// A datagram of its kind's size: its text, at most size - 1 bytes so that a
// NUL byte always ends it, then NUL bytes. Returns the text's length.
constexpr std::size_t fill_datagram(char* datagram, std::size_t size, std::string_view text)
{
    const std::size_t length = text.copy(datagram, size - 1);
    for (std::size_t i = length; i < size; ++i) datagram[i] = '\0';
    return length;
}

// "%X" in the C locale (no program selects a locale) is always hh:mm:ss.
inline constexpr std::size_t TIME_TEXT_LENGTH = 8;

// Select-graphic-rendition sequences; this is every sequence the system prints.
inline constexpr char SGR_BOLD_BRIGHT_GREEN[] = "\033[1;92m";
inline constexpr char SGR_BOLD_BRIGHT_YELLOW[] = "\033[1;93m";
inline constexpr char SGR_BOLD_BRIGHT_WHITE[] = "\033[1;97m";
inline constexpr char SGR_GREEN[] = "\033[0;32m";
inline constexpr char SGR_BLUE[] = "\033[0;34m";
inline constexpr char SGR_BOLD_YELLOW[] = "\033[1;33m";
inline constexpr char SGR_CYAN[] = "\033[0;36m";
inline constexpr char SGR_RESET[] = "\033[0m";

// Texts joined at compile time, so that the forms below are built from the
// sequences above and no sequence is written twice.
template <std::size_t N>
struct Joined {
    char text[N];
    constexpr operator std::string_view() const { return {text, N - 1}; }
};

template <std::size_t... N>
constexpr Joined<(N + ...) - sizeof...(N) + 1> join(const char (&... parts)[N])
{
    Joined<(N + ...) - sizeof...(N) + 1> out{};
    std::size_t at = 0;
    const auto append = [&](const char* part, std::size_t size) {
        for (std::size_t i = 0; i + 1 < size; ++i) out.text[at++] = part[i];
    };
    (append(parts, N), ...);
    out.text[at] = '\0';
    return out;
}

// A line is: before_name, name, before_time, time, before_message, message, after_message.
struct LineForm {
    std::string_view before_name;
    std::string_view before_time;
    std::string_view before_message;
    std::string_view after_message;
};

inline constexpr LineForm PLAIN_LINE{"", " [", "] : ", ""};
inline constexpr auto STYLED_BEFORE_TIME = join(SGR_BLUE, " [ ");
inline constexpr auto STYLED_BEFORE_MESSAGE = join(" ] ", SGR_RESET, ": ", SGR_BOLD_YELLOW);
inline constexpr LineForm STYLED_LINE{SGR_GREEN, STYLED_BEFORE_TIME, STYLED_BEFORE_MESSAGE, SGR_RESET};

constexpr const LineForm& line_form(Edition edition) { return edition == Edition::styled ? STYLED_LINE : PLAIN_LINE; }

// Where the message of a relayed line starts, in either form: after the
// first head (name, time) that the line's form makes; 0 for a text of
// neither form, such as the server's answers.
constexpr std::size_t message_start(std::string_view line)
{
    for (const LineForm* form : {&STYLED_LINE, &PLAIN_LINE}) {
        if (line.substr(0, form->before_name.size()) != form->before_name) continue;
        for (std::size_t at = line.find(form->before_time, form->before_name.size()); at != std::string_view::npos;
             at = line.find(form->before_time, at + 1)) {
            const std::size_t after_time = at + form->before_time.size() + TIME_TEXT_LENGTH;
            if (after_time <= line.size() &&
                line.substr(after_time, form->before_message.size()) == form->before_message) {
                return after_time + form->before_message.size();
            }
        }
    }
    return 0;
}

constexpr std::size_t fixed_length(const LineForm& form)
{
    return form.before_name.size() + form.before_time.size() + form.before_message.size() + form.after_message.size();
}

// Bytes of a styled line besides the name and the message: its fixed parts and the time.
// A client that keeps name + message within MESSAGE_SIZE - 1 - this is never cut by either server.
inline constexpr std::size_t STYLED_LINE_OVERHEAD = fixed_length(STYLED_LINE) + TIME_TEXT_LENGTH;
static_assert(STYLED_LINE_OVERHEAD == 45);
static_assert(fixed_length(PLAIN_LINE) == 6);

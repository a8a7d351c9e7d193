// What the server answers, in the words both programs know.
#pragma once

#include <cstddef>
#include <string_view>

// "[+] logged in as NAME (others here: N)": a login registered.
inline constexpr std::string_view WELCOME_PREFIX = "[+] logged in as ";
// "[-] not logged in, line not relayed: TEXT": a chat line from an address the server does not hold.
inline constexpr std::string_view REFUSAL_PREFIX = "[-] not logged in, line not relayed: ";
// The table is full.
inline constexpr std::string_view FULL_TEXT = "[-] the chat is full (64 participants): not logged in";

// A room with a key takes nothing in the clear: a client without the key
// is told so, once a second.
inline constexpr std::string_view KEY_WANTED_TEXT =
    "[-] this room takes participants with its key alone: not logged in";

// "[-] the name NAME is in use: not logged in": a login under a name that
// another participant holds.
inline constexpr std::string_view IN_USE_PREFIX = "[-] the name ";
inline constexpr std::string_view IN_USE_SUFFIX = " is in use: not logged in";

// The notices the server sends of itself: "[+] NAME is here" to the others
// when a participant registers, "[-] NAME has left (REASON)" when one is
// freed, and "[-] someone tried to log in as NAME" to a holder.
inline constexpr std::string_view JOINED_SUFFIX = " is here";
inline constexpr std::string_view LEFT_SUFFIX = " has left (";
inline constexpr std::string_view CLAIM_PREFIX = "[-] someone tried to log in as ";

// A participant's line that is exactly this is a question to the server,
// not relayed: the server answers with the names it holds, in answers of
// the form "[+] here: NAME, NAME, ... (N)".
inline constexpr std::string_view WHO_COMMAND = "/who";
inline constexpr std::string_view WHO_PREFIX = "[+] here: ";

// "/me TEXT" is an action: relayed to every other participant as a line of
// the usual form whose name is ACTION_MARK and the sender's, "* alice [TIME] :
// waves", which any client shows as a line. No participant's name starts
// with ACTION_MARK, so none can pass for another's action.
inline constexpr std::string_view ME_COMMAND = "/me ";
inline constexpr std::string_view ACTION_MARK = "* ";
inline constexpr std::string_view ACTION_NAME_TEXT = "[-] a name cannot start with \"* \": not logged in";

// Whether a name would pass for an action's, and is refused.
constexpr bool action_name(std::string_view name) { return name.substr(0, ACTION_MARK.size()) == ACTION_MARK; }

// "/msg NAME TEXT" is a line for NAME alone: relayed to that participant only,
// as a line of the usual form whose message is PRIVATE_MARK and the text; a
// name not here is answered "[-] no one here is called NAME". NAME is the
// line's first word after the command.
inline constexpr std::string_view MSG_COMMAND = "/msg ";
inline constexpr std::string_view PRIVATE_MARK = "(private) ";
inline constexpr std::string_view NO_ONE_PREFIX = "[-] no one here is called ";

// The text of an action, or an empty view when line is none.
constexpr std::string_view action_text(std::string_view line)
{
    return line.substr(0, ME_COMMAND.size()) == ME_COMMAND ? line.substr(ME_COMMAND.size()) : std::string_view{};
}

struct PrivateLine {
    std::string_view name;  // empty when the line is no private line
    std::string_view text;
};

// The addressee and text of a private line, or an empty name when line is none.
constexpr PrivateLine private_line(std::string_view line)
{
    if (line.substr(0, MSG_COMMAND.size()) != MSG_COMMAND) return {};
    const std::string_view rest = line.substr(MSG_COMMAND.size());
    const std::size_t blank = rest.find(' ');
    if (blank == 0 || blank == std::string_view::npos || blank + 1 == rest.size()) return {};
    return {rest.substr(0, blank), rest.substr(blank + 1)};
}

// Whether text is the server's own: every answer and notice of a server of
// this system starts with "[+] " or "[-] ". Sent back by another server, it
// never registers its sender and is never relayed; to a client, anything
// else from its server is a relayed line.
constexpr bool is_server_answer(std::string_view text)
{
    return text.substr(0, 4) == "[+] " || text.substr(0, 4) == "[-] ";
}

// The name of an IN_USE answer, or an empty view when text is none.
constexpr std::string_view name_in_use(std::string_view text)
{
    if (text.size() <= IN_USE_PREFIX.size() + IN_USE_SUFFIX.size()) return {};
    if (text.substr(0, IN_USE_PREFIX.size()) != IN_USE_PREFIX) return {};
    if (text.substr(text.size() - IN_USE_SUFFIX.size()) != IN_USE_SUFFIX) return {};
    return text.substr(IN_USE_PREFIX.size(), text.size() - IN_USE_PREFIX.size() - IN_USE_SUFFIX.size());
}

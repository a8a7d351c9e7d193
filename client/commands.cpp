/*
 * Classifies a typed line without copying: the result views the caller's bytes.
 */
#include "client/commands.hpp"

TypedLine read_typed_line(std::string_view line)
{
    if (line == HELP_COMMAND) return {Typed::help, {}};
    if (line.substr(0, 2) == "//") return {Typed::chat, line.substr(1)};
    return {Typed::chat, line};
}

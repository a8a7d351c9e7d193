// What the client says of itself agrees with its manual: /help names every
// key of the manual's KEYS and no other, and the usage line is the
// synopsis of each client's name.
#include "client/commands.hpp"
#include "startup/command_line.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> manual_lines()
{
    std::ifstream file(CLIENT_MANUAL);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The lines of a section, from its heading to the next.
std::vector<std::string> section(const std::string& heading)
{
    const std::vector<std::string> lines = manual_lines();
    std::vector<std::string> found;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line.rfind(".SH", 0) == 0) inside = line == ".SH " + heading;
        if (inside) found.push_back(line);
    }
    return found;
}

// A line as the reader sees it: a font macro's words (joined by blanks for
// one font, run together when the fonts alternate), the escapes undone.
std::string as_read(const std::string& line)
{
    std::string text = line;
    if (line.rfind('.', 0) == 0) {
        const std::size_t blank = line.find(' ');
        const std::string macro = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
        const bool one_font = macro == "B" || macro == "I";
        std::vector<std::string> words;
        bool quoted = false;
        std::string word;
        for (std::size_t i = blank == std::string::npos ? line.size() : blank + 1; i < line.size(); ++i) {
            if (line[i] == '"') {
                quoted = !quoted;
            } else if (line[i] == ' ' && !quoted) {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word += line[i];
            }
        }
        if (!word.empty()) words.push_back(word);
        text.clear();
        for (const std::string& w : words) text += (one_font && !text.empty() ? " " : "") + w;
    }
    for (const auto& [escape, shown] :
         {std::pair<std::string, std::string>{"\\-", "-"}, {"\\e", "\\"}, {"\\fI", ""}, {"\\fP", ""}}) {
        for (std::size_t at; (at = text.find(escape)) != std::string::npos;) text.replace(at, escape.size(), shown);
    }
    return text;
}

// Whether text names key as a word of its own, as in "Ctrl-X Ctrl-U undo" but not "Ctrl-Delete".
bool names(const std::string& text, const std::string& key)
{
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const std::size_t after = at + key.size();
        const bool starts = at == 0 || text[at - 1] == ' ';
        if (starts && after < text.size() && std::string(" ,;.:\n").find(text[after]) != std::string::npos) return true;
    }
    return false;
}

std::string help_text()
{
    std::string text;
    for (const std::string_view line : HELP_LINES) text += std::string(line) + "\n";
    return text;
}

TEST(Help, NamesEveryKeyTheManualListsAndNoOther)
{
    const std::vector<std::string> keys_section = section("KEYS");
    std::set<std::string> tags;  // the keys each entry of KEYS is about
    std::string manual;          // the whole section, as read
    for (std::size_t i = 0; i < keys_section.size(); ++i) {
        manual += as_read(keys_section[i]) + "\n";
        if (keys_section[i] != ".TP" || i + 1 == keys_section.size()) continue;
        std::stringstream tag(as_read(keys_section[i + 1]));
        for (std::string key; std::getline(tag, key, ',');) tags.insert(key.substr(key.find_first_not_of(' ')));
    }
    ASSERT_GE(tags.size(), 30u) << "the manual's keys are read";
    const std::string help = help_text();
    for (const std::string& key : tags) {
        EXPECT_TRUE(names(help, key)) << "/help names " << key;
    }
    const std::regex chord(R"((Ctrl|Alt)-[A-Za-z_\\]+)");
    for (std::sregex_iterator it(help.begin(), help.end(), chord), end; it != end; ++it) {
        EXPECT_NE(manual.find(it->str()), std::string::npos) << "the manual's KEYS tell of " << it->str();
    }
    EXPECT_NE(help.find("ends the client"), std::string::npos) << "what Ctrl-C does when nothing goes out";
}

TEST(Help, TheUsageLineIsTheSynopsisOfEveryClientName)
{
    std::string usage = CLIENT_USAGE_FORMAT;
    usage = usage.substr(usage.find("%s") + 2);
    usage.pop_back();  // its line end
    std::vector<std::string> entries{""};
    for (const std::string& line : section("SYNOPSIS")) {
        if (line == ".br") {
            entries.emplace_back();
        } else if (line.rfind(".SH", 0) != 0) {
            entries.back() += (entries.back().empty() ? "" : " ") + as_read(line);
        }
    }
    int names = 0;
    for (const std::string& entry : entries) {
        if (entry.find("--help") != std::string::npos) continue;
        ++names;
        EXPECT_EQ(entry.substr(entry.find(' ')), usage) << entry;
    }
    EXPECT_EQ(names, 3) << "each client's name";
}

}  // namespace

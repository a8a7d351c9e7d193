#include "tests/harness/terminal_screen.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

int width_of(char32_t c) { return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ? 2 : 1; }

std::string trimmed(const std::vector<std::string>& cells)
{
    std::string text;
    for (const std::string& cell : cells) text += cell.empty() ? std::string() : cell;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

TerminalScreen::TerminalScreen(int rows, int columns)
    : rows(rows), columns(columns), cells(rows, std::vector<std::string>(columns, " "))
{
}

void TerminalScreen::line_feed()
{
    if (++row < rows) return;
    scrolled.push_back(trimmed(cells.front()));
    cells.erase(cells.begin());
    cells.emplace_back(columns, " ");
    row = rows - 1;
}

void TerminalScreen::put(const std::string& character, int width)
{
    if (wrap_pending || column + width > columns) {
        column = 0;
        line_feed();
        wrap_pending = false;
    }
    cells[row][column] = character;
    if (width == 2) cells[row][column + 1] = "";
    column += width;
    if (column >= columns) {
        column = columns - 1;
        wrap_pending = true;
    }
}

bool TerminalScreen::control_sequence(std::string_view parameters, char final)
{
    const int n = std::max(1, std::atoi(std::string(parameters).c_str()));
    wrap_pending = false;
    switch (final) {
        case 'A':
            row = std::max(0, row - n);
            return true;
        case 'B':
            row = std::min(rows - 1, row + n);
            return true;
        case 'C':
            column = std::min(columns - 1, column + n);
            return true;
        case 'D':
            column = std::max(0, column - n);
            return true;
        case 'J':
            if (!parameters.empty()) return false;
            std::fill(cells[row].begin() + column, cells[row].end(), " ");
            for (int r = row + 1; r < rows; ++r) std::fill(cells[r].begin(), cells[r].end(), " ");
            return true;
        case 'K':
            if (!parameters.empty()) return false;
            std::fill(cells[row].begin() + column, cells[row].end(), " ");
            return true;
        case 'm':
            return true;  // colours do not change the text
        default:
            return false;
    }
}

void TerminalScreen::feed(std::string_view bytes)
{
    std::string input = partial + std::string(bytes);
    partial.clear();
    std::size_t i = 0;
    while (i < input.size()) {
        const auto byte = static_cast<unsigned char>(input[i]);
        if (byte == 0x1B) {
            if (i + 1 >= input.size()) break;
            if (input[i + 1] != '[') {
                unknown += input.substr(i, 2);
                i += 2;
                continue;
            }
            std::size_t end = i + 2;
            while (end < input.size() && (input[end] < 0x40 || input[end] > 0x7E)) ++end;
            if (end >= input.size()) break;
            if (!control_sequence(std::string_view(input).substr(i + 2, end - i - 2), input[end])) {
                unknown += input.substr(i, end - i + 1);
            }
            i = end + 1;
        } else if (byte == '\r') {
            column = 0;
            wrap_pending = false;
            ++i;
        } else if (byte == '\n') {
            line_feed();
            wrap_pending = false;
            ++i;
        } else if (byte == '\t') {
            column = std::min(columns - 1, (column / 8 + 1) * 8);
            ++i;
        } else if (byte == '\b') {
            column = std::max(0, column - 1);
            wrap_pending = false;
            ++i;
        } else if (byte == '\a') {
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            unknown += input[i];
            ++i;
        } else {
            const std::size_t size = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (i + size > input.size()) break;
            char32_t c = size == 1 ? byte : byte & (0x7F >> size);
            for (std::size_t k = 1; k < size; ++k) c = (c << 6) | (input[i + k] & 0x3F);
            put(input.substr(i, size), width_of(c));
            i += size;
        }
    }
    partial = input.substr(i);
}

std::vector<std::string> TerminalScreen::lines() const
{
    std::vector<std::string> all = scrolled;
    for (const auto& cells_of_row : cells) all.push_back(trimmed(cells_of_row));
    while (!all.empty() && all.back().empty()) all.pop_back();
    return all;
}

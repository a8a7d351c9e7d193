/*
 * Builds the user's line from the fixed pieces of a form and the name, time and text. What was
 * sent is sorted into action, private line or plain; the first two are rewritten in a local
 * buffer, and all three end in the one composer that writes to out. The result is a length, with
 * no closing zero written.
 */
#include "client/own_line.hpp"

#include "protocol/answers.hpp"

#include <cstring>
#include <initializer_list>

TimeText local_time_of_day(std::time_t at)
{
    TimeText time{};
    std::tm local{};
    localtime_r(&at, &local);
    std::strftime(time.text, sizeof time.text, "%H:%M:%S", &local);
    return time;
}

std::size_t compose_own_line(const LineForm& form, std::string_view name, std::string_view time, std::string_view text,
                             char* out, std::size_t capacity)
{
    const std::initializer_list<std::string_view> pieces{form.before_name,    name, form.before_time,  time,
                                                         form.before_message, text, form.after_message};
    std::size_t length = 0;
    for (const std::string_view piece : pieces) length += piece.size();
    // Checked before the first byte is copied, so a line that does not fit leaves out untouched;
    // one of exactly capacity bytes fits.
    if (length > capacity) return 0;
    length = 0;
    for (const std::string_view piece : pieces) {
        std::memcpy(out + length, piece.data(), piece.size());
        length += piece.size();
    }
    return length;
}

std::size_t compose_sent_line(const LineForm& form, std::string_view name, std::string_view time, std::string_view sent,
                              char* out, std::size_t capacity)
{
    char marked[MESSAGE_SIZE + 64];
    if (const std::string_view action = action_text(sent); !action.empty() && name.size() < MESSAGE_SIZE) {
        std::size_t length = ACTION_MARK.copy(marked, ACTION_MARK.size());
        length += name.copy(marked + length, name.size());
        return compose_own_line(form, {marked, length}, time, action, out, capacity);
    }
    // "/msg bob hi" becomes "(to bob) hi": the marking adds six bytes to name and text, for which
    // marked has room beyond MESSAGE_SIZE.
    if (const PrivateLine line = private_line(sent); !line.name.empty() && sent.size() < MESSAGE_SIZE) {
        constexpr std::string_view TO = "(to ";
        std::size_t length = TO.copy(marked, TO.size());
        length += line.name.copy(marked + length, line.name.size());
        length += std::string_view(") ").copy(marked + length, 2);
        length += line.text.copy(marked + length, line.text.size());
        return compose_own_line(form, name, time, {marked, length}, out, capacity);
    }
    return compose_own_line(form, name, time, sent, out, capacity);
}

/*
 * Stamps shown lines, appends them to a file, and reports a run of failed writes only where it
 * starts and ends. own_log_open fills the state the appends rely on. The error field tells a
 * working log (0) from a stopped one, and own_log_notice words the change.
 */
#include "client/own_log.hpp"

#include "protocol/text.hpp"
#include "startup/log_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::size_t compose_log_line(const std::tm& at, std::string_view shown, char* out, std::size_t capacity)
{
    if (capacity < LOG_LINE_SIZE) return 0;
    std::size_t length = std::strftime(out, LOG_STAMP_LENGTH + 1, "%Y-%m-%d %H:%M:%S ", &at);
    if (length != LOG_STAMP_LENGTH) return 0;  // a year of more than four digits
    // The cut comes before the colours are taken out, so colour bytes count towards MESSAGE_SIZE.
    // The text overwrites strftime's closing zero.
    length += copy_without_colours(shown.substr(0, utf8_cut(shown, MESSAGE_SIZE)), out + length);
    out[length++] = '\n';
    return length;
}

// Keeps the pointer path, not a copy: the text must outlive the log.
const char* own_log_open(OwnLog* log, const char* path)
{
    // Read by its user alone: the log holds what others said to them.
    const OpenedLog opened = open_log(path, 0600);
    *log = {opened.file, path, 0, 0};
    return opened.file < 0 ? log_cause_text(opened.cause) : nullptr;
}

LogChange own_log_append(OwnLog* log, std::string_view shown, std::time_t now)
{
    if (log->file < 0) return LogChange::none;
    std::tm local{};
    localtime_r(&now, &local);
    char line[LOG_LINE_SIZE];
    const std::size_t length = compose_log_line(local, shown, line, sizeof line);
    if (append_whole(log->file, line, length)) {
        if (log->error == 0) return LogChange::none;
        // lost stays for the notice: three failures give stopped, none, none and a lost of 3,
        // which the next success reports.
        log->error = 0;
        return LogChange::resumed;
    }
    if (log->error != 0) {
        ++log->lost;
        return LogChange::none;  // said already
    }
    log->error = errno;
    log->lost = 1;
    return LogChange::stopped;
}

std::string_view own_log_notice(const OwnLog& log, LogChange change, char* out, std::size_t capacity)
{
    int n = 0;
    if (change == LogChange::stopped) {
        n = std::snprintf(out, capacity, "[-] the log %s cannot be written: %s; the chat goes on", log.path,
                          std::strerror(log.error));
    } else if (change == LogChange::resumed) {
        n = std::snprintf(out, capacity, "[-] the log %s takes lines again; %zu were not logged", log.path, log.lost);
    }
    return printed(out, capacity, n);
}

#include "tests/harness/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

// A test writes to programs that may have ended: it must see EPIPE, not die.
// Each program gets the default disposition back before it runs, since an
// ignored signal stays ignored across exec.
const bool sigpipe_ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

void close_fd(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads what is ready on either stream, waiting at most timeout for the first
// byte; false when nothing was.
bool read_some(Process& p, Millis timeout)
{
    pollfd fds[2] = {{p.output, POLLIN, 0}, {p.errors, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[4096];
    std::string* sinks[2] = {&p.out, &p.err};
    int* fd_of[2] = {&p.output, &p.errors};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // End of the stream (EIO on a pseudo-terminal whose child is gone).
            if (*fd_of[i] == p.input) p.input = -1;
            close_fd(*fd_of[i]);
        }
    }
    return true;
}

bool wait_for(Process& p, const std::string& stream, std::string_view needle, Millis timeout)
{
    const auto found = [&] { return stream.find(needle) != std::string::npos; };
    const auto ended = [&] { return p.output < 0 && p.errors < 0; };
    wait_until([&] { return found() || ended(); }, timeout, [&] { read_some(p, 20ms); });
    return found();
}

void reap(Process& p, int options)
{
    if (p.pid < 0 || p.status) return;
    int raw = 0;
    if (waitpid(p.pid, &raw, options) != p.pid) return;
    p.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

bool wait_until(const std::function<bool()>& done, Millis timeout, const std::function<void()>& between)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (between) {
            between();
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    return true;
}

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept
{
    std::swap(pid, other.pid);
    std::swap(input, other.input);
    std::swap(output, other.output);
    std::swap(errors, other.errors);
    std::swap(out, other.out);
    std::swap(err, other.err);
    std::swap(status, other.status);
    std::swap(found_mode, other.found_mode);
    return *this;
}

Process::~Process()
{
    if (pid > 0 && !status) {
        kill(pid, SIGKILL);
        reap(*this, 0);
    }
    if (input == output) input = -1;
    close_fd(input);
    close_fd(output);
    close_fd(errors);
}

namespace {

// The environment of a program under test, made before the fork: a child of
// a test that runs threads may not allocate, so it cannot call setenv.
std::vector<std::string> child_environment(const ProcessOptions& options)
{
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) settings.emplace_back(*entry);
    // A setting without "=" unsets its variable.
    const auto set = [&](const std::string& setting) {
        const bool unset = setting.find('=') == std::string::npos;
        const std::string key = unset ? setting + "=" : setting.substr(0, setting.find('=') + 1);
        std::erase_if(settings, [&](const std::string& s) { return s.compare(0, key.size(), key) == 0; });
        if (!unset) settings.push_back(setting);
    };
    // The sanitizer runtime must otherwise come first, before stdbuf's library.
    set("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    // A terminal that the program may edit on, whatever the test runs under.
    if (options.terminal) set("TERM=xterm-256color");
    for (const std::string& setting : options.environment) set(setting);
    return settings;
}

}  // namespace

Process spawn(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    std::vector<std::string> words;
    if (!options.stdout_buffering.empty()) words = {"stdbuf", "-o" + options.stdout_buffering};
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    std::vector<std::string> settings = child_environment(options);
    std::vector<char*> environment;
    for (std::string& setting : settings) environment.push_back(setting.data());
    environment.push_back(nullptr);

    int error_pipe[2];
    if (pipe2(error_pipe, O_CLOEXEC) != 0) std::abort();
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int terminal = -1;
    int controlled = -1;
    if (options.terminal) {
        winsize size{24, options.columns, 0, 0};
        if (openpty(&terminal, &controlled, nullptr, nullptr, &size) != 0) std::abort();
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
        fcntl(controlled, F_SETFD, FD_CLOEXEC);
    } else if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
        std::abort();
    }

    Process p;
    // Read before the program starts: once it runs, it may have changed the mode.
    if (options.terminal) tcgetattr(controlled, &p.found_mode);
    const pid_t test = getpid();
    p.pid = fork();
    if (p.pid == 0) {
        // A program under test ends with its test, even with one killed at
        // its time limit, so that none is left behind to answer on a port.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != test) _exit(126);
        signal(SIGPIPE, SIG_DFL);
        if (options.terminal) {
            setsid();
            ioctl(controlled, TIOCSCTTY, 0);
            dup2(controlled, 0);
            dup2(controlled, 1);
        } else {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
        }
        if (!options.output_file.empty()) {
            const int file = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file < 0) _exit(126);
            dup2(file, 1);
        }
        dup2(options.terminal && options.errors_on_terminal ? controlled : error_pipe[1], 2);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        if (options.closed_descriptor >= 0) close(options.closed_descriptor);
        // A program a test ends by SIGQUIT leaves no core file behind.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (options.file_size_limit > 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execvpe(args[0], args.data(), environment.data());
        _exit(127);
    }
    close(error_pipe[1]);
    p.errors = error_pipe[0];
    if (options.terminal) {
        close(controlled);
        p.input = terminal;
        p.output = terminal;
    } else {
        close(in_pipe[0]);
        close(out_pipe[1]);
        p.input = in_pipe[1];
        p.output = out_pipe[0];
    }
    return p;
}

void drain(Process& process)
{
    while (read_some(process, 0ms)) {
    }
}

void pump(Process& process, Millis for_how_long)
{
    const auto deadline = std::chrono::steady_clock::now() + for_how_long;
    while (std::chrono::steady_clock::now() < deadline && (process.output >= 0 || process.errors >= 0)) {
        read_some(process, 20ms);
    }
}

bool wait_for_output(Process& process, std::string_view needle, Millis timeout)
{
    return wait_for(process, process.out, needle, timeout);
}

void type(Process& process, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = write(process.input, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void close_input(Process& process)
{
    if (process.input == process.output) {
        // On a terminal, end of input is the end-of-file character at the start of a line.
        type(process, "\x04");
        return;
    }
    close_fd(process.input);
}

std::optional<int> wait_exit(Process& process, Millis timeout)
{
    const auto ended = [&] {
        reap(process, WNOHANG);
        return process.status.has_value();
    };
    wait_until(ended, timeout, [&] {
        if (process.output >= 0 || process.errors >= 0) {
            read_some(process, 10ms);
        } else {
            std::this_thread::sleep_for(10ms);
        }
    });
    if (process.status) pump(process, 50ms);
    return process.status;
}

void send_signal(Process& process, int signal)
{
    if (process.pid > 0 && !process.status) kill(process.pid, signal);
}

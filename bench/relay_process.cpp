/*
 * Forks and execs a relay, then polls until its UDP port is bound, so that the caller can send to
 * it at once. The returned pid is what cpu_ns samples around a load and what stop_relay kills.
 * Sampling has to come before stopping, since a reaped process has no /proc entry.
 */
#include "bench/relay_process.hpp"

#include "tests/harness/udp.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

Relay start_relay(const char* benchmark, std::vector<std::string> words, const RelayStart& how)
{
    Relay relay;
    relay.port = free_udp_port();
    words.push_back(std::to_string(relay.port));
    relay.pid = fork();
    if (relay.pid == 0) {
        // Set before execv, which keeps the affinity mask.
        if (how.cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(how.cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        // A relative program path in words resolves against this directory, as the change precedes
        // execv.
        if (!how.directory.empty() && chdir(how.directory.c_str()) != 0) _exit(126);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);  // the styled echo goes nowhere during the run
        if (how.quiet_errors) dup2(quiet, 2);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A child that exited with 126 or 127 shows here only as a port still unbound at the deadline.
    while (!udp_port_bound(static_cast<std::uint16_t>(relay.port))) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "%s: %s did not start\n", benchmark, words[0].c_str());
            std::exit(1);
        }
        usleep(1000);
    }
    return relay;
}

void stop_relay(const Relay& relay)
{
    kill(relay.pid, SIGKILL);
    // Reaps the child, so that repeated rounds leave no zombies.
    waitpid(relay.pid, nullptr, 0);
}

double cpu_ns(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    // Stays 0 when the file cannot be read.
    double ns = 0;
    in >> ns;
    return ns;
}

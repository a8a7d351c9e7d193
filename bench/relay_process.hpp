// A relay server under measure, as the benchmarks run it: started on a
// free loopback port with its output to nowhere, its processor time read,
// and killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct Relay {
    pid_t pid = -1;
    int port = 0;
};

struct RelayStart {
    std::string directory;      // its working directory; empty keeps the benchmark's
    int cpu = -1;               // the processor it runs on; -1 for any
    bool quiet_errors = false;  // standard error to nowhere too
};

// Starts words (a program and its arguments) with a free port as its last
// argument, and waits until the port is bound; exits the benchmark, with
// its name, when it is not within 5 s.
Relay start_relay(const char* benchmark, std::vector<std::string> words, const RelayStart& how = {});

void stop_relay(const Relay& relay);

// Processor time the process has had, in nanoseconds.
double cpu_ns(pid_t pid);

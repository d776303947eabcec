// Helpers every benchmark would otherwise write again. Programs beside a
// benchmark are started with kv9tm_test::Child (support/process.h): it reads
// their ready line and endpoints and stops them by pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace bench {

using kv9tm_test::Child;

// Seconds on the monotonic clock.
double wall_seconds();
// CPU seconds of this process so far, user and system.
double cpu_seconds();

// The median (the upper one of an even count) and the mean; 0 for none.
double median(std::vector<double> v);
double mean(const std::vector<double>& v);

// Runs a program (searched in PATH) to its end, standard input from input,
// standard output and error thrown away. Its exit status, -1 when it could
// not run or died of a signal.
int run_quietly(const std::vector<std::string>& args, const std::string& input = "/dev/null");

// A TCP connection to 127.0.0.1:port with Nagle's delay off; -1 when refused.
int connect_loopback(int port);

}  // namespace bench

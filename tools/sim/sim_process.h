// Process plumbing the simulators share: a stop request as a descriptor, and
// a monotonic clock in seconds.
#pragma once

namespace sim {

// Turns SIGTERM and SIGINT into a readable byte on a pipe, so that an event
// loop sees a stop request among its descriptors (a handler may only write);
// SIGPIPE is ignored. The read end, or -1 when no pipe could be made.
int stop_signal_fd();

// Seconds on the monotonic clock.
double now_s();

}  // namespace sim

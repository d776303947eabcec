// The time a benchmark's library spent inside its pauses (Delay), wall and
// CPU, since the benchmark last set it to zero. Filled only in a benchmark
// linked with kv9tm_bench_pauses (and so with -Wl,--wrap=_Z5Delayd).
#pragma once

namespace bench {

struct Pauses {
    double wall = 0;
    double cpu = 0;
};
extern Pauses pauses;

// A pause of our own, accounted as the library's are.
void pause(double seconds);

}  // namespace bench

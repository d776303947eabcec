#include "common/pauses.h"

#include "common/bench_common.h"

namespace bench {
Pauses pauses;
}  // namespace bench

// Every Delay of the library lands here: the wall and CPU time really spent
// inside it, the kernel's lateness in waking up included.
extern "C" void __real__Z5Delayd(double seconds);
extern "C" void __wrap__Z5Delayd(double seconds) {
    const double w0 = bench::wall_seconds();
    const double c0 = bench::cpu_seconds();
    __real__Z5Delayd(seconds);
    bench::pauses.wall += bench::wall_seconds() - w0;
    bench::pauses.cpu += bench::cpu_seconds() - c0;
}

namespace bench {
void pause(double seconds) {
    __wrap__Z5Delayd(seconds);
}
}  // namespace bench

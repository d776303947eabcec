// pqx7-sim's connections: out of descriptors it neither spins nor stops
// serving, and a working master is served beside hundreds of idle
// connections. (How fast, with and without them, is measured in
// bench/modbus, not here.)
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/process.h"
#include "support/socket.h"
#include "support/timing.h"

namespace {

using kv9tm_test::Bytes;
using kv9tm_test::Client;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;

// V1 (input registers 6 and 7) of the frozen instrument: 230.0.
const Bytes kReadV1 = from_hex("00 01 00 00 00 06 01 04 00 06 00 02");
const std::string kV1Reply = "00 01 00 00 00 07 01 04 04 43 66 00 00";

// User and system time a process has used, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces) start at state.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> f;
    for (std::string w; fields >> w && f.size() < 13;)
        f.push_back(w);
    if (f.size() < 13) return -1;
    return static_cast<double>(std::stol(f[11]) + std::stol(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Whether the peer ended the connection (end of file or reset) within timeout.
bool closed_by_peer(int fd, double timeout) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout * 1000)) <= 0) return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Started with a descriptor limit of 24, soft and hard: a few connections
// take all the room it has. A newcomer then takes the place of the quietest
// connection; none is left waiting in the listener's queue, where it would
// wake the loop for ever.
TEST(Pqx7SimConnections, OutOfDescriptorsItNeitherSpinsNorStopsServing) {
    kv9tm_test::Child sim("/bin/sh", {"-c", "ulimit -n 24 && exec \"$0\" \"$@\"", PQX7_SIM_PATH, "--frozen", "--tcp",
                                      "127.0.0.1:0", "--control", "127.0.0.1:0"});
    ASSERT_TRUE(sim.ready_line().starts_with("pqx7-sim ready")) << sim.ready_line();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(std::make_unique<Client>(sim.port("tcp")));
        ASSERT_TRUE(clients.back()->connected()) << i;
    }
    usleep(300000);
    const double cpu0 = cpu_seconds(sim.pid());
    const double wall0 = kv9tm_test::now();
    usleep(1000000);
    const double busy = (cpu_seconds(sim.pid()) - cpu0) / (kv9tm_test::now() - wall0);
    EXPECT_LT(busy, 0.25) << "share of a CPU used while nothing was asked";

    // The newest connection is served, the oldest made room for it.
    clients.back()->send(kReadV1);
    EXPECT_EQ(to_hex(clients.back()->receive(13)), kV1Reply);
    EXPECT_TRUE(closed_by_peer(clients.front()->fd(), 2.0));
    // Places given back are taken again.
    clients.clear();
    usleep(200000);
    Client newcomer(sim.port("tcp"));
    newcomer.send(kReadV1);
    EXPECT_EQ(to_hex(newcomer.receive(13)), kV1Reply);
    EXPECT_EQ(sim.stop(), 0);
}

TEST(Pqx7SimConnections, ServesAMasterBeside800IdleConnections) {
    kv9tm_test::Child sim(PQX7_SIM_PATH, {"--frozen", "--tcp", "127.0.0.1:0"});
    ASSERT_TRUE(sim.ready_line().starts_with("pqx7-sim ready")) << sim.ready_line();
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 800; ++i) {
        idle.push_back(std::make_unique<Client>(sim.port("tcp")));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    Client master(sim.port("tcp"));
    for (int i = 0; i < 200; ++i) {
        master.send(kReadV1);
        ASSERT_EQ(to_hex(master.receive(13)), kV1Reply) << i;
    }
    // The idle ones are still there, and served when they ask.
    idle.front()->send(kReadV1);
    EXPECT_EQ(to_hex(idle.front()->receive(13)), kV1Reply);
    idle.back()->send(kReadV1);
    EXPECT_EQ(to_hex(idle.back()->receive(13)), kV1Reply);
}

}  // namespace

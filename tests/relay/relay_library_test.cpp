// The relay server as a program that links libzorv.so sees it: only the
// public C interface, the names the library exports. It listens where it is
// told and says which port it took.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "zorv/relay.h"

namespace {

// Whether a TCP connection to address:port is taken (the kernel completes it
// for a listening socket, whether or not the server accepts it yet).
bool reachable(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TEST(RelayLibrary, ServerListensWhereItIsToldAndTellsThePortTaken) {
    EXPECT_EQ(Zorv_Servidor_TCPIP_puerto(), 0);
    // 127.0.0.2 is this computer too, but another address than the default.
    ASSERT_EQ(Zorv_Servidor_TCPIP_direccion("127.0.0.2"), 0);
    ASSERT_EQ(Zorv_Servidor_TCPIP_conectar(0), 0);
    const int port = Zorv_Servidor_TCPIP_puerto();
    ASSERT_GT(port, 0);
    EXPECT_TRUE(reachable("127.0.0.2", port));
    EXPECT_FALSE(reachable("127.0.0.1", port));
    EXPECT_EQ(Zorv_Servidor_TCPIP_desconectar(port), 0);
    EXPECT_EQ(Zorv_Servidor_TCPIP_puerto(), 0);
    EXPECT_FALSE(reachable("127.0.0.2", port));

    // Every interface.
    ASSERT_EQ(Zorv_Servidor_TCPIP_direccion("0.0.0.0"), 0);
    ASSERT_EQ(Zorv_Servidor_TCPIP_conectar(0), 0);
    const int any = Zorv_Servidor_TCPIP_puerto();
    EXPECT_TRUE(reachable("127.0.0.1", any));
    EXPECT_TRUE(reachable("127.0.0.2", any));
    EXPECT_EQ(Zorv_Servidor_TCPIP_desconectar(any), 0);

    // Texts that are no address leave it as it was; empty is the default.
    for (const char* bad : {"relay.example", "127.0.0", "127.0.0.1:7000", " 127.0.0.1"})
        EXPECT_EQ(Zorv_Servidor_TCPIP_direccion(bad), -1) << bad;
    ASSERT_EQ(Zorv_Servidor_TCPIP_direccion(""), 0);
    ASSERT_EQ(Zorv_Servidor_TCPIP_conectar(0), 0);
    const int local = Zorv_Servidor_TCPIP_puerto();
    EXPECT_TRUE(reachable("127.0.0.1", local));
    EXPECT_FALSE(reachable("127.0.0.2", local));
    EXPECT_EQ(Zorv_Servidor_TCPIP_desconectar(local), 0);
}

}  // namespace

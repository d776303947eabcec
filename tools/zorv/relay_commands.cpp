// zorv relay-server: the TCP/IP relay's server, serving the local COM ports
// to relay clients until SIGTERM or SIGINT; and the relay-client mode that
// --relay HOST:PORT puts every command of the generic engine in.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rt/clock.h"
#include "rt/io.h"
#include "rt/rs232.h"
#include "tools/zorv/command.h"
#include "ui/ui.h"
#include "zorv/errores.h"
#include "zorv/iconos.h"
#include "zorv/relay.h"

namespace zorv_tool {

namespace {

// Serves the local COM ports to relay clients over TCP through the library, and puts the library
// in relay-client mode for other commands. server() parses --listen, --allow and --trace, maps the
// device, opens the trace and turns SIGTERM and SIGINT into a byte on a pipe watched by the event
// loop. It then installs a shared line lock, and an address filter when networks are given, before
// it starts listening. It runs the event loop until on_stop_readable sets g_stop, then stops the
// listener and closes the trace. start_relay_client() parses HOST:PORT, sets ZORV_CLIENTE and
// stores the connection handle in Zorv_handle_tcpip.
constexpr std::string_view kFlags[] = {"--listen=", "--trace=", "--allow="};

// The event loop watches the read end and the signal handler writes to the write end; neither end
// is closed in the code shown.
int g_stop_pipe[2] = {-1, -1};
// Set by the pipe callback rather than by the handler, which only writes a byte.
bool g_stop = false;

extern "C" void on_stop_signal(int) {
    // errno is saved and restored because write may change it while the interrupted code sits
    // between a call and its errno check. The result is ignored: on a full non-blocking pipe the
    // write fails, but a stop byte is already pending.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stop_pipe[1], &byte, 1);
    errno = saved;
}

// The server's notices (a client came or went) wait 2 s in a loop of their
// own, which the stop would otherwise have to sit out: they go at once, as
// their button would take them.
void close_notices() {
    // Commits each active panel through valida_error_COM. If the same panel is still active after
    // a commit, the loop stops instead of spinning on it.
    for (int panel = GetActivePanel(); panel > 0; panel = GetActivePanel()) {
        valida_error_COM(panel, 0, EVENT_COMMIT, nullptr, 0, 0);
        if (GetActivePanel() == panel) break;
    }
}

void on_stop_readable(int fd, short, void*) {
    char drain[16];
    // Reads until the non-blocking pipe is empty, so it does not stay readable and fire again;
    // several signals collapse into one stop.
    while (::read(fd, drain, sizeof drain) > 0) {
    }
    g_stop = true;
    close_notices();
}

// Predicate for ui_process_events_until, so the wait returns as soon as g_stop is set instead of
// at its deadline.
bool stop_requested(void*) {
    return g_stop;
}

// SIGTERM and SIGINT become a byte on a pipe that the event loop watches (a
// handler may only write).
bool catch_stop_signals() {
    // O_NONBLOCK keeps the handler's write from blocking and lets the drain loop end; O_CLOEXEC
    // keeps the pipe out of any child process.
    if (::pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // The mask stays empty. SIGPIPE is ignored below, so a write to a client that has gone fails
    // with EPIPE instead of ending the process.
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Stop handling rides on the event loop, so server() calls this before it enters its loop.
    rt::io_add(g_stop_pipe[0], POLLIN, on_stop_readable, nullptr);
    return true;
}

// The networks --allow names; none: every client is served.
struct Network {
    // Stored already masked, so a client matches when its own address, masked the same way, equals
    // it.
    std::uint32_t address = 0;  // host order
    std::uint32_t mask = 0;
};
// Filled by server() from each --allow and read by client_allowed for every incoming client.
std::vector<Network> g_allowed;

// "A.B.C.D" or "A.B.C.D/BITS".
bool parse_network(std::string_view text, Network& out) {
    const std::size_t slash = text.find('/');
    long long bits = 32;
    if (slash != std::string_view::npos && !parse_int(text.substr(slash + 1), 0, 32, bits)) return false;
    const std::string host(text.substr(0, slash));
    in_addr addr{};
    if (::inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
    out.mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    out.address = ntohl(addr.s_addr) & out.mask;
    return true;
}

int client_allowed(const char* address) {
    in_addr addr{};
    // Returns int for the library's callback. An address inet_pton cannot read as IPv4 is refused
    // and warned about like an unlisted one.
    if (::inet_pton(AF_INET, address, &addr) == 1) {
        const std::uint32_t a = ntohl(addr.s_addr);
        for (const Network& n : g_allowed)
            if ((a & n.mask) == n.address) return 1;
    }
    warn(std::string("refused a client from ") + address + " (not in --allow)");
    return 0;
}

struct HostPort {
    std::string host;
    int port = 0;
};

// "ADDR:PORT" with a numeric IPv4 address or "localhost" and a port in
// [low_port, 65535].
bool parse_host_port(std::string_view text, int low_port, HostPort& out) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    long long port = 0;
    if (!parse_int(text.substr(colon + 1), low_port, 65535, port)) return false;
    std::string host(text.substr(0, colon));
    if (host == "localhost") host = "127.0.0.1";
    in_addr addr{};
    if (::inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
    out = {host, static_cast<int>(port)};
    return true;
}

// The switches take their values as "--name VALUE" or "--name=VALUE";
// --allow may be given more than once.
int server(const Call& call) {
    if (!call.options.link.relay.empty()) return fail(kExitUsage, "relay-server serves a line; it takes no --relay");
    HostPort listen;
    bool listen_given = false;
    std::string trace;
    // Each flag is split at its first '='; anything that is neither --listen nor --allow is taken
    // as --trace, the only other prefix in kFlags.
    for (const std::string_view flag : call.flags) {
        const std::size_t eq = flag.find('=');
        const std::string_view name = flag.substr(0, eq);
        const std::string_view value = flag.substr(eq + 1);
        if (name == "--listen") {
            if (!parse_host_port(value, 0, listen))
                return fail(kExitUsage,
                            "--listen needs ADDR:PORT with a numeric IPv4 address and a port from 0 to "
                            "65535, not '" +
                                std::string(value) + "'");
            listen_given = true;
        } else if (name == "--allow") {
            Network n;
            if (!parse_network(value, n))
                return fail(kExitUsage, "--allow needs a numeric IPv4 address or network ADDR/BITS, not '" +
                                            std::string(value) + "'");
            // g_allowed accumulates across repeated --allow switches.
            g_allowed.push_back(n);
        } else {
            trace = value;
            if (trace.empty()) return fail(kExitUsage, "--trace needs a file");
        }
    }
    if (!listen_given) return fail(kExitUsage, "relay-server needs --listen ADDR:PORT");

    const LinkOptions& link = call.options.link;
    // Maps --port to --device for this run only; without --device, ports resolve through the
    // settings store.
    if (!link.device.empty()) rt::com_set_device(link.port, link.device.c_str());
    if (!trace.empty()) {
        // Mode "ae" appends and, with glibc, opens with close-on-exec; ZorvLog_FP is closed and
        // reset at shutdown.
        ZorvLog_FP = std::fopen(trace.c_str(), "ae");
        if (ZorvLog_FP == nullptr)
            return fail(kExitFailed, "cannot open the trace file " + trace + ": " + std::strerror(errno));
    }
    // Stop signals are caught only after argument errors are reported, so a bad invocation exits
    // without touching signal handling.
    if (!catch_stop_signals()) return fail(kExitFailed, "cannot set up the stop signals");

    // One lock for the line, as an embedding program with threads would
    // share it.
    static pthread_mutex_t line_lock = PTHREAD_MUTEX_INITIALIZER;
    // The mutex is static, so the pointer handed to the library stays valid after server()
    // returns.
    Zorv_Lock = &line_lock;
    if (!g_allowed.empty()) {
        // With networks given, the filter replaces the warning; without them, only a listen
        // address starting with "127." skips the warning.
        Zorv_Servidor_TCPIP_permitir_clientes(client_allowed);
    } else if (!listen.host.starts_with("127.")) {
        warn("note: the relay carries no authentication; every host that reaches " + listen.host +
             " may use the lines (--allow names the ones that may)");
    }
    // The address is set before conectar opens the port; either step failing exits with
    // kExitFailed before the ready line.
    if (Zorv_Servidor_TCPIP_direccion(listen.host.c_str()) != 0 || Zorv_Servidor_TCPIP_conectar(listen.port) != 0)
        return fail(kExitFailed, "cannot listen on " + listen.host + ":" + std::to_string(listen.port));
    // Asking for the port after listening reports the one actually taken, which differs from
    // --listen when 0 was given.
    const int port = Zorv_Servidor_TCPIP_puerto();
    print("zorv relay-server ready listen=" + listen.host + ":" + std::to_string(port) + "\n");
    // Flushed so a program reading the pipe sees the ready line before the loop starts.
    std::fflush(stdout);

    // Each pass waits at most 60 seconds from Timer() and returns early through stop_requested;
    // the outer check ends the loop once g_stop is set.
    while (!g_stop)
        rt::ui_process_events_until(Timer() + 60.0, stop_requested, nullptr);

    // Uses the port reported by the library, not the one from --listen.
    Zorv_Servidor_TCPIP_desconectar(port);
    if (ZorvLog_FP != nullptr) std::fclose(ZorvLog_FP);
    ZorvLog_FP = nullptr;
    return kExitOk;
}

// The empty name makes this handler the engine's command itself, with no positional arguments and
// the flag prefixes of kFlags.
constexpr Subcommand kSubcommands[] = {
    {"", "--listen ADDR:PORT [--trace FILE] [--allow ADDR[/BITS]]...",
     "serve the local COM ports to relay clients on ADDR:PORT (port 0: a free\n"
     "one) until SIGTERM or SIGINT; prints \"zorv relay-server ready\n"
     "listen=ADDR:PORT\" with the port taken. Each request runs on the COM port\n"
     "it names, mapped to a device as for every command (--port N --device PATH\n"
     "for one port in this run, else the settings store). --trace FILE appends\n"
     "the relay trace to FILE. The relay carries no authentication: --allow\n"
     "(repeatable) serves only clients from those addresses or networks, and\n"
     "disconnects any other at once; without it every client is served. At\n"
     "most 56 clients are held: a newcomer takes the place of the one quiet the\n"
     "longest, and a client that asks for nothing for 10 minutes is dropped.",
     "zorv --port 2 --device /dev/ttyUSB0 relay-server --listen 127.0.0.1:7000", kFlags, 0, 0, server},
};

constexpr Engine kEngine{
    "relay-server",
    "Any command of the generic engine runs through a relay server with\n"
    "--relay HOST:PORT, e.g. zorv --relay 127.0.0.1:7000 --port 2 generic identity",
    kSubcommands,
};

}  // namespace

const Engine& relay_engine() {
    return kEngine;
}

// Port 0 is refused here, unlike --listen. ZORV_CLIENTE is set before connecting; a negative
// handle means the connection failed and exits with kExitPort.
int start_relay_client(const std::string& host_port) {
    HostPort server;
    if (!parse_host_port(host_port, 1, server))
        return fail(kExitUsage,
                    "--relay needs HOST:PORT with a numeric IPv4 address or localhost, not '" + host_port + "'");
    ZORV_CLIENTE = 1;
    Zorv_handle_tcpip = Zorv_Cliente_TCPIP_conectar(server.port, server.host.c_str());
    if (Zorv_handle_tcpip < 0) return fail(kExitPort, "cannot connect to the relay server " + host_port);
    return kExitOk;
}

}  // namespace zorv_tool

// modem-sim: plays a Hayes-command modem on a pseudo-terminal, dialling with
// the results it is given and carrying a call's bytes to an instrument (a
// kv9tm-sim endpoint). See modem_options.cpp for its command line.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modem_sim/modem_options.h"
#include "tools/modem_sim/modem_server.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

extern "C" void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    modem::Config config;
    std::string error;
    switch (modem::parse_options(args, config, error)) {
        case modem::ParseOutcome::Help:
            std::fputs(modem::kHelp, stdout);
            return 0;
        case modem::ParseOutcome::Error:
            std::fprintf(stderr, "modem-sim: %s\nTry 'modem-sim --help'.\n", error.c_str());
            return 2;
        case modem::ParseOutcome::Run:
            break;
    }

    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("modem-sim: pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int status = 0;
    {
        modem::Server server(std::move(config));
        if (server.start(error)) {
            server.run(g_signal_pipe[0]);
        } else {
            std::fprintf(stderr, "modem-sim: %s\n", error.c_str());
            status = 1;
        }
    }
    close(g_signal_pipe[0]);
    close(g_signal_pipe[1]);
    return status;
}

// The modem's port and its event loop: one thread, one poll() over the pty,
// the watch on the pty's slave end and the instrument of the call.
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rt/unique_fd.h"
#include "tools/modem_sim/modem.h"
#include "tools/modem_sim/modem_options.h"
#include "tools/sim/sim_link.h"

namespace modem {

// Bytes owed to one side, sent from the front.
class Backlog {
  public:
    bool empty() const { return head_ == data_.size(); }
    std::size_t size() const { return data_.size() - head_; }
    std::span<const std::uint8_t> pending() const { return std::span(data_).subspan(head_); }
    void append(std::span<const std::uint8_t> bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }
    void consume(std::size_t n);
    void clear() {
        data_.clear();
        head_ = 0;
    }

  private:
    std::vector<std::uint8_t> data_;
    std::size_t head_ = 0;
};

class Server final : public Surroundings {
  public:
    explicit Server(Config config);
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Sets the port up and prints the ready line; false with the reason in
    // error when it cannot be.
    bool start(std::string& error);
    // Serves until wake_fd becomes readable (the signal pipe).
    void run(int wake_fd);

    void send(std::span<const std::uint8_t> bytes) override;
    void command(std::string_view line) override;
    bool connect() override;

  private:
    bool slave_closed() const;
    bool watch_says_closed();
    void check_line(bool close_seen);
    void end_call();
    void flush_slave_input();
    void read_line(double now, bool drain);
    void read_instrument();
    void lose_instrument();
    bool write_out(int fd, Backlog& backlog, bool socket);
    bool open_instrument_pty(std::string& error);
    bool open_instrument_tcp(std::string& error);

    Config config_;
    Modem modem_;
    sim::PtyLink pty_;
    rt::UniqueFd watch_;  // inotify on the slave end: its opens and closes
    bool line_open_ = false;
    rt::UniqueFd instrument_;
    bool instrument_socket_ = false;
    termios instrument_saved_{};
    bool restore_instrument_ = false;
    Backlog to_line_;
    Backlog to_instrument_;
    sim::LogFile log_;
};

}  // namespace modem

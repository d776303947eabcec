// The CZ2000 reader against cz2000-sim on a pty, on the headless user
// interface, with the error display switched on so that each message shows
// as a pop-up the fixture reads and closes.
//
// The readers' fixed pauses (about 5 s a dialogue) run on the virtual clock;
// the port's reads run on the real clock, since the simulator answers in real
// time. The switch follows the communication icon: "trffc_c.ico" starts a
// send (real time from there), "trffc_a.ico", "trffc_b.ico" and
// "trffc_d.ico" end it (virtual time again, going on from where it was).
// Before virtual time resumes, the fixture waits until the simulator has
// logged every frame written, so that no later flush of the queues takes a
// frame off the line before the unit has read it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rt/tray.h"
#include "support/process.h"
#include "support/toolkit_test.h"

namespace cz2000_test {

struct Shown {
    std::string title, message;
    bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Shown& s);

class UnitSim : public kv9tm_test::Child {
  public:
    explicit UnitSim(const std::vector<std::string>& args);
    bool ready() const { return ready_line().starts_with("cz2000-sim ready pty="); }
};

class Cz2000Test : public kv9tm_test::ToolkitTest, public rt::TrayBackend {
  protected:
    Cz2000Test();
    static constexpr int kCom = 31;

    void SetUp() override;
    void TearDown() override;

    // Starts cz2000-sim with --pty, --log and extra, and maps kCom to it.
    void start_unit(const std::vector<std::string>& extra);
    // The frames the unit logged, waiting up to 3 s (real) for at least n.
    std::vector<std::string> unit_log(std::size_t n = 0) const;
    // Reads stay on the virtual clock: for a unit that will not answer, so
    // that its silence costs no real time.
    void reads_on_virtual_clock() { real_reads_ = false; }

    // "%s - %s" of text 21 and the program title; and text 21 alone.
    static std::string send_title();
    static std::string reader_title();

    std::vector<Shown> popups_;
    std::unique_ptr<UnitSim> unit_;

  private:
    void installed(int) override {}
    void removed(int) override {}
    void changed(int handle) override;
    bool on_idle();
    void to_real();
    void to_virtual();

    std::function<bool()> previous_hook_;
    std::string last_image_;
    std::size_t writes_ = 0;
    bool real_reads_ = true;
    bool real_ = false;
    double virtual_at_switch_ = 0, real_at_switch_ = 0;
};

// Frames the readers send, as the unit logs them.
inline const std::vector<std::string> kLogIn = {"FC", "FB5QRWZ7162", "FF", "FF"};

}  // namespace cz2000_test

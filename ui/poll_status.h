// The status line of a panel that polls an instrument: what a technician's
// poller shows at a glance. The link's state, the transactions that went
// well and those that failed, the last error in words (with the time it
// came) and the age of the last good reading. The program says what each
// transaction did; the words come from the program (its catalogue), so
// the line reads in the operator's language. Time is the rt clock's, so
// tests run it on the virtual clock.
#pragma once

#include <string>

namespace rt {

// The words of the line, from the program's catalogue.
struct PollWords {
    const char* link = "Link";
    const char* closed = "closed";                // link state: switched off
    const char* answering = "answering";          // the last transaction went well
    const char* not_answering = "not answering";  // the last transaction failed
    const char* good = "Good";
    const char* failed = "Failed";
    const char* last_error = "Last error";
    const char* reading_age = "Reading age";
};

class PollStatus {
  public:
    // Forgets everything: a panel opening afresh.
    void reset();
    // The link as the operator set it (the communications switch).
    void set_link_open(bool open) { link_open_ = open; }
    // One transaction that went well.
    void good();
    // One that failed, and why in words.
    void failed(const std::string& why);
    // A reading (one or more transactions) that came whole: its age starts.
    void reading();

    unsigned long good_count() const { return good_; }
    unsigned long failed_count() const { return failed_; }
    const std::string& last_error() const { return last_error_; }
    // Seconds since the last good reading on the rt clock; < 0 before the first.
    double reading_age() const;
    bool link_open() const { return link_open_; }
    // The last transaction went well (false before any).
    bool answering() const { return last_good_; }

    // "Link: answering · Good: 12 · Failed: 1", then "Reading age: 2 s" ("—"
    // before the first reading), and once a transaction failed a third line,
    // "Last error: No answer (08:14:02)".
    std::string line(const PollWords& words) const;
    // Writes the line into a text control.
    void show(int panel, int control, const PollWords& words) const;

  private:
    bool link_open_ = false;
    bool last_good_ = false;
    bool any_ = false;
    unsigned long good_ = 0, failed_ = 0;
    std::string last_error_;
    std::string last_error_at_;  // local time of day, HH:MM:SS
    double reading_at_ = -1;
};

}  // namespace rt

/*
 * Keeps a polling link's counters and last error and turns them into a status text of two or three
 * lines for a text control. failed() stamps the local wall-clock time of day, while reading()
 * stamps the rt Timer, whose difference gives the reading age. Callers update the state first,
 * then call show(), which writes line() into the control.
 */
#include "ui/poll_status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "rt/clock.h"
#include "ui/ui.h"

namespace rt {

// Assigning a default object also sets reading_at_ back to -1, so the age reads "—" again.
void PollStatus::reset() {
    *this = PollStatus{};
}

void PollStatus::good() {
    ++good_;
    last_good_ = true;
    any_ = true;
}

void PollStatus::failed(const std::string& why) {
    ++failed_;
    last_good_ = false;
    any_ = true;
    last_error_ = why;
    // The 16-byte buffer holds the 9 bytes of "HH:MM:SS" and its terminator.
    const time_t now = static_cast<time_t>(std::floor(wall_time()));
    tm local{};
    localtime_r(&now, &local);
    char at[16];
    std::strftime(at, sizeof at, "%H:%M:%S", &local);
    last_error_at_ = at;
}

void PollStatus::reading() {
    reading_at_ = Timer();
}

double PollStatus::reading_age() const {
    // The age is clamped at zero so that it never turns negative, which would read as "no reading
    // yet". For example, 2.7 s shows as "2 s".
    return reading_at_ < 0 ? -1.0 : std::max(0.0, Timer() - reading_at_);
}

std::string PollStatus::line(const PollWords& w) const {
    // A closed link wins over everything else, and "—" shows before any transaction.
    const char* state = !link_open_ ? w.closed : !any_ ? "—" : last_good_ ? w.answering : w.not_answering;
    std::string s = std::string(w.link) + ": " + state;
    s += " · " + std::string(w.good) + ": " + std::to_string(good_);
    s += " · " + std::string(w.failed) + ": " + std::to_string(failed_);
    // The age and the error on lines of their own, so that the line fits a
    // narrow panel; the error's words can be long.
    const double age = reading_age();
    s += "\n" + std::string(w.reading_age) + ": ";
    s += age < 0 ? std::string("—") : std::to_string(static_cast<long>(std::floor(age))) + " s";
    if (!last_error_.empty()) s += "\n" + std::string(w.last_error) + ": " + last_error_ + " (" + last_error_at_ + ")";
    return s;
}

void PollStatus::show(int panel, int control, const PollWords& words) const {
    SetCtrlVal(panel, control, line(words).c_str());
}

}  // namespace rt

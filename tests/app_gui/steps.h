// A window test of a program run in process: the program's own loop runs
// (KV9TM_Principal, PQX7_Principal) while a Qt timer walks a list of steps,
// each acting once the window shows it is ready, as a user would; and the
// few things those steps do to panels.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/qt/ui_qt.h"
#include "ui/ui.h"

namespace app_gui {

struct Step {
    const char* what;
    std::function<bool()> ready;
    std::function<void()> act;
};

// Runs the program (run() returns its exit status) while the steps are
// taken in turn; past the limit the test fails naming the step it waited
// for, and the program is told to quit. Returns how many steps were taken.
inline std::size_t drive(const std::vector<Step>& steps, const std::function<int()>& run, int* status,
                         std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::size_t next = 0;
    QTimer driver;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (next >= steps.size()) return;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "timed out waiting for: " << steps[next].what;
            next = steps.size();
            QuitUserInterface(0);
            return;
        }
        if (!steps[next].ready()) return;
        steps[next++].act();
    });
    driver.start(50);
    *status = run();
    return next;
}

inline bool shown(int panel) {
    QWidget* w = panel > 0 ? rt::qt::panel_widget(panel) : nullptr;
    return w && w->isVisible();
}

inline void click(int panel, int control) {
    if (auto* b = qobject_cast<QAbstractButton*>(rt::qt::control_widget(panel, control))) b->click();
}

// The panel's window as a picture in the file.
inline void grab(int panel, const std::string& file) {
    QWidget* w = rt::qt::panel_widget(panel);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->grab().save(QString::fromStdString(file)));
}

}  // namespace app_gui

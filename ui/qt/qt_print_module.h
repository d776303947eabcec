// The printing module of the Qt back end (libzorv-qt-print.so), loaded the
// first time a panel is printed: Qt's print support is a library of its
// own, which a program that never prints should not load at start-up.
#pragma once

class QWidget;

namespace rt::qt {

struct PrintModule {
    // Opens the print dialog over `parent` without waiting for it; a job,
    // or null when none could be opened.
    void* (*open_dialog)(QWidget* parent, const char* document);
    // 0 while the dialog is up, 1 once accepted, -1 once cancelled.
    int (*state)(void* job);
    // Draws `surface` under the header's lines, scaled to the page: on the
    // job's printer, or (job null) into the PDF file named. 0, or -1.
    int (*print)(void* job, const char* pdf_file, QWidget* surface, const char* header);
    void (*release)(void* job);
};

}  // namespace rt::qt

// The module's one entry point.
extern "C" const rt::qt::PrintModule* zorv_qt_print_module();

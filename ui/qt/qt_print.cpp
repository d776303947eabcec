// Qt back end: the file chooser and printing. Both dialogs open without
// waiting: the toolkit's loop waits for the answer, so the panels' timers go
// on ticking meanwhile (the dialogs are application-modal: no other input
// comes). Printing is done by the module libzorv-qt-print.so, loaded the
// first time it is needed (qt_print_module.h).
#include <dlfcn.h>

#include <QFileDialog>
#include <string>

#include "rt/files.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_print_module.h"
#include "ui/ui.h"

namespace rt::qt {

namespace {

// Beside the program, or wherever the loader finds it.
const PrintModule* print_module() {
    static const PrintModule* module = [] {
        char dir[4096];
        void* lib = nullptr;
        if (GetProjectDir(dir) == 0) lib = dlopen((std::string(dir) + "/libzorv-qt-print.so").c_str(), RTLD_NOW);
        if (!lib) lib = dlopen("libzorv-qt-print.so", RTLD_NOW);
        if (!lib) return static_cast<const PrintModule*>(nullptr);
        auto entry = reinterpret_cast<const PrintModule* (*)()>(dlsym(lib, "zorv_qt_print_module"));
        return entry ? entry() : nullptr;
    }();
    return module;
}

}  // namespace

bool QtBackend::file_popup_begin(const rt::ui::FileRequest& r) {
    if (!app_ || file_dialog_) return false;
    QString start = qs(r.directory);
    if (!r.name.empty()) start = start.isEmpty() ? qs(r.name) : start + "/" + qs(r.name);
    file_dialog_ =
        std::make_unique<QFileDialog>(nullptr, qs(r.title), start, r.types.empty() ? QString() : qs(r.types) + ";;*");
    file_dialog_->setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    file_dialog_->setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    file_dialog_->setWindowModality(Qt::ApplicationModal);
    file_answer_.reset();
    QFileDialog* d = file_dialog_.get();
    QObject::connect(d, &QDialog::finished, d, [this, d](int result) {
        const QStringList files = d->selectedFiles();
        file_answer_ = result == QDialog::Accepted && !files.isEmpty() ? bytes(files.first()) : std::string();
    });
    file_dialog_->open();
    return true;
}

bool QtBackend::file_popup_finished(std::string* path) {
    if (!file_answer_) return false;
    if (path) *path = *file_answer_;
    file_answer_.reset();
    static const bool once = (tear_down_before_globals_made_now(), true);
    (void)once;
    // Deleted now, while the application is whole: the loop asks this
    // between events, never inside the dialog's own signal. (Left to the
    // application's end, its destructor saved Qt's dialog settings while Qt
    // was being torn down, and crashed.)
    file_dialog_.reset();
    return true;
}

bool QtBackend::print_dialog_begin(const rt::ui::PrintRequest& r) {
    PanelView* v = view(r.panel);
    const PrintModule* m = print_module();
    if (!app_ || !v || !m || print_job_) return false;
    print_job_ = m->open_dialog(v->outer, r.header.substr(0, r.header.find('\n')).c_str());
    print_request_ = r;
    return print_job_ != nullptr;
}

bool QtBackend::print_dialog_finished(int* result) {
    const PrintModule* m = print_module();
    if (!print_job_ || !m) return true;
    const int state = m->state(print_job_);
    if (state == 0) return false;
    PanelView* v = view(print_request_.panel);
    int r = 1;
    if (state > 0) {
        r = !v                                                                              ? int{UIEInvalidPanel}
            : m->print(print_job_, nullptr, v->surface, print_request_.header.c_str()) == 0 ? 0
                                                                                            : int{UIEFileNotFound};
    }
    m->release(print_job_);
    print_job_ = nullptr;
    static const bool once = (tear_down_before_globals_made_now(), true);
    (void)once;
    if (result) *result = r;
    return true;
}

int QtBackend::print_panel(const rt::ui::PrintRequest& r) {
    PanelView* v = view(r.panel);
    if (!app_ || !v || r.file.empty()) return rt::ui::Backend::print_panel(r);
    const PrintModule* m = print_module();
    if (!m) {
        rt::ui::set_error("libzorv-qt-print.so cannot be loaded");
        return UIEFileNotFound;
    }
    const int printed = m->print(nullptr, r.file.c_str(), v->surface, r.header.c_str());
    static const bool once = (tear_down_before_globals_made_now(), true);
    (void)once;
    return printed == 0 ? 0 : int{UIEFileNotFound};
}

}  // namespace rt::qt

// Printing for the Qt back end, in a module of its own (see
// qt_print_module.h). A panel prints as it shows, drawn by its widgets (a
// graph by its own painter) onto the page under the header's lines, scaled
// to fit, at screen resolution: the style draws frames and buttons through
// pixmaps, which at a printer's resolution made a panel's PDF weigh
// megabytes.
#include "ui/qt/qt_print_module.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>
#include <algorithm>
#include <memory>

namespace {

struct Job {
    QPrinter printer{QPrinter::ScreenResolution};
    std::unique_ptr<QPrintDialog> dialog;
    int state = 0;
};

int draw(QPrinter& printer, QWidget* surface, const char* header) {
    QPainter g;
    if (!surface || !g.begin(&printer)) return -1;
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    QFont font = g.font();
    font.setPointSizeF(10);
    g.setFont(font);
    const QFontMetricsF fm(g.font(), &printer);
    double y = 0;
    for (const QString& line : QString::fromUtf8(header ? header : "").split('\n')) {
        y += fm.height();
        g.drawText(QPointF(0, y), line);
    }
    y += fm.height();
    const double scale =
        std::min(page.width() / std::max(surface->width(), 1), (page.height() - y) / std::max(surface->height(), 1));
    g.translate(0, y);
    g.scale(scale, scale);
    surface->render(&g, QPoint(), QRegion(), QWidget::DrawChildren);
    return g.end() ? 0 : -1;
}

void* open_dialog(QWidget* parent, const char* document) {
    auto job = std::make_unique<Job>();
    job->printer.setDocName(QString::fromUtf8(document ? document : ""));
    job->dialog = std::make_unique<QPrintDialog>(&job->printer, parent);
    job->dialog->setWindowModality(Qt::ApplicationModal);
    Job* j = job.get();
    QObject::connect(job->dialog.get(), &QDialog::finished, [j](int r) { j->state = r == QDialog::Accepted ? 1 : -1; });
    job->dialog->open();
    return job.release();
}

int state(void* job) {
    return static_cast<Job*>(job)->state;
}

int print(void* job, const char* pdf_file, QWidget* surface, const char* header) {
    if (job) return draw(static_cast<Job*>(job)->printer, surface, header);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromUtf8(pdf_file ? pdf_file : ""));
    return draw(printer, surface, header);
}

void release(void* job) {
    delete static_cast<Job*>(job);
}

const rt::qt::PrintModule kModule{open_dialog, state, print, release};

}  // namespace

extern "C" __attribute__((visibility("default"))) const rt::qt::PrintModule* zorv_qt_print_module() {
    return &kModule;
}

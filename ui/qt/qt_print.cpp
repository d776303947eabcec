// Qt back end: the file chooser and printing. A panel prints as it shows,
// drawn by its widgets (the graph by its own painter) onto the printer's
// page under the header lines, scaled to fit; QPrinter writes a PDF file
// when one is named, and the print dialog offers one too.
#include <QFileDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <string>

#include "ui/qt/qt_backend.h"
#include "ui/ui.h"

namespace rt::qt {

std::string QtBackend::file_popup(const rt::ui::FileRequest& r) {
    if (!app_) return {};
    QString start = qs(r.directory);
    if (!r.name.empty()) start = start.isEmpty() ? qs(r.name) : start + "/" + qs(r.name);
    const QString filter = r.types.empty() ? QString() : qs(r.types) + ";;*";
    const QString path = r.save
                             ? QFileDialog::getSaveFileName(QApplication::activeWindow(), qs(r.title), start, filter)
                             : QFileDialog::getOpenFileName(QApplication::activeWindow(), qs(r.title), start, filter);
    return bytes(path);
}

int QtBackend::print_panel(const rt::ui::PrintRequest& r) {
    PanelView* v = view(r.panel);
    if (!app_ || !v) return rt::ui::Backend::print_panel(r);
    // At screen resolution: the style draws frames and buttons through pixmaps,
    // which at the printer's resolution made a panel's PDF weigh megabytes.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setDocName(qs(r.header.substr(0, r.header.find('\n'))));
    if (!r.file.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(qs(r.file));
    } else {
        QPrintDialog dialog(&printer, v->outer);
        if (dialog.exec() != QDialog::Accepted) return 1;
    }
    QPainter g;
    if (!g.begin(&printer)) return UIEFileNotFound;
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    QFont font = g.font();
    font.setPointSizeF(10);
    g.setFont(font);
    const QFontMetricsF fm(g.font(), &printer);
    double y = 0;
    for (const QString& line : qs(r.header).split('\n')) {
        y += fm.height();
        g.drawText(QPointF(0, y), line);
    }
    y += fm.height();
    QWidget* w = v->surface;
    const double scale =
        std::min(page.width() / std::max(w->width(), 1), (page.height() - y) / std::max(w->height(), 1));
    g.translate(0, y);
    g.scale(scale, scale);
    w->render(&g, QPoint(), QRegion(), QWidget::DrawChildren);
    return g.end() ? 0 : UIEFileNotFound;
}

}  // namespace rt::qt

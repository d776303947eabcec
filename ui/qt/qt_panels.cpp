// Qt back end: panels as windows or framed areas, their menu bars and tab order.
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <vector>

#include "rt/clock.h"
#include "ui/qt/qt_backend.h"
#include "ui/ui.h"

namespace rt::qt {

void QtBackend::place(PanelView& v, const Panel& p) {
    const int menu_h = v.menubar ? v.menubar->sizeHint().height() : 0;
    const int title_h = v.window ? 0 : kChildTitleHeight;
    if (v.menubar) v.menubar->setGeometry(0, 0, p.width, menu_h);
    if (v.title) {
        v.title->setGeometry(0, 0, p.width, kChildTitleHeight);
        v.title->setVisible(!v.window);
    }
    v.surface->setGeometry(0, menu_h + title_h, p.width, p.height);
    const QSize size(p.width, p.height + menu_h + title_h);
    if (v.window) {
        v.outer->setFixedSize(size);
        v.outer->setWindowTitle(qs(p.title));
        if (v.placed && v.top == p.top && v.left == p.left && v.centred == p.centred) return;
        v.placed = true;
        v.top = p.top;
        v.left = p.left;
        v.centred = p.centred;
        QPoint at(p.left, p.top);
        // A child panel shown as a pop-up keeps its place over its parent.
        const QWidget* over = p.parent && v.outer->parentWidget() ? v.outer->parentWidget()->window() : nullptr;
        if (p.centred) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const QRect area = over     ? over->frameGeometry()
                               : screen ? screen->availableGeometry()
                                        : QRect(0, 0, 1024, 768);
            at = area.center() - QPoint(size.width() / 2, size.height() / 2);
        } else if (over) {
            at = over->mapToGlobal(at);
        }
        v.outer->move(at);
    } else {
        QPoint at(p.left, p.top);
        if (p.centred && v.outer->parentWidget()) {
            const QSize ps = v.outer->parentWidget()->size();
            at = QPoint((ps.width() - size.width()) / 2, (ps.height() - size.height()) / 2);
        }
        v.outer->setGeometry(QRect(at, size));
        if (v.title) v.title->setText(" " + qs(p.title));
    }
}

void QtBackend::panel_created(int handle) {
    if (!app_) return;  // InitCVIRTE not called yet: nothing can be shown
    Panel* p = rt::ui::panel(handle);
    if (!p) return;
    PanelView v;
    PanelView* parent = p->parent ? view(p->parent) : nullptr;
    if (parent) {
        auto* frame = new PanelFrame(handle, parent->surface);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setAutoFillBackground(true);
        v.outer = frame;
        v.title = new QLabel(frame);
        v.title->setAutoFillBackground(true);
        v.title->setStyleSheet("background: palette(highlight); color: palette(highlighted-text); font-weight: bold;");
    } else {
        auto* w = new PanelWindow(handle);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        v.outer = w;
        v.window = true;
    }
    v.outer->setObjectName(QString::fromStdString(p->name));
    v.surface = new QWidget(v.outer);
    if (p->menubar) {
        v.menubar = new QMenuBar(v.outer);
        v.menubar->setNativeMenuBar(false);
    }
    views_[handle] = v;
    for (auto& c : p->controls)
        build_control(handle, c);
    if (p->menubar) menubar_changed(handle);
    tab_order(handle);
    place(views_[handle], *p);
    v.outer->hide();
}

void QtBackend::panel_discarded(int handle) {
    PanelView* v = view(handle);
    if (!v) return;
    QWidget* outer = v->outer;
    views_.erase(handle);
    // Widgets only queue input, and callbacks never run inside a Qt signal,
    // so no widget of this panel is on the stack now.
    delete outer;
}

void QtBackend::ensure_window_state(int handle) {
    Panel* p = rt::ui::panel(handle);
    PanelView* v = view(handle);
    if (!p || !v || p->parent == 0) return;
    // A child panel installed as a pop-up shows as a window of its own, and
    // goes back inside its parent when the pop-up is removed.
    const bool want_window = rt::ui::is_popup(handle);
    if (want_window == v->window) return;
    PanelView* parent = view(p->parent);
    v->window = want_window;
    if (want_window) {
        v->outer->setParent(parent ? parent->outer->window() : nullptr, Qt::Dialog);
    } else {
        v->outer->setParent(parent ? parent->surface : nullptr, Qt::Widget);
    }
}

void QtBackend::panel_changed(int handle) {
    if (!app_) return;
    Panel* p = rt::ui::panel(handle);
    PanelView* v = view(handle);
    if (!p || !v) return;
    ensure_window_state(handle);
    place(*v, *p);
    if (v->window) {
        // Modality takes effect when a window is shown.
        const Qt::WindowModality modality = rt::ui::is_popup(handle) ? Qt::ApplicationModal : Qt::NonModal;
        if (v->outer->windowModality() != modality) {
            v->outer->hide();
            v->outer->setWindowModality(modality);
        }
        // The close box can be hidden (dialogs that only end by accepting).
        Qt::WindowFlags f = v->outer->windowFlags();
        const bool had = f.testFlag(Qt::WindowCloseButtonHint);
        if (had != p->close_item_visible) {
            f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint;
            f.setFlag(Qt::WindowCloseButtonHint, p->close_item_visible);
            v->outer->setWindowFlags(f);
        }
    }
    // Only a panel that appears comes to the front: relabelling a shown
    // panel must not pull it over a pop-up.
    if (p->visible && v->outer->isHidden()) {
        v->outer->show();
        v->outer->raise();
        if (v->window) v->outer->activateWindow();
    } else if (!p->visible && !v->outer->isHidden()) {
        v->outer->hide();
    }
}

void QtBackend::menubar_changed(int handle) {
    if (!app_) return;
    Panel* p = rt::ui::panel(handle);
    PanelView* v = view(handle);
    rt::ui::MenuBar* mb = p ? rt::ui::menubar(p->menubar) : nullptr;
    if (!v || !v->menubar || !mb) return;
    v->menubar->clear();
    const int bar = mb->handle;
    for (const auto& m : mb->menus) {
        QMenu* menu = v->menubar->addMenu(qs(m.label));
        menu->setObjectName(QString::fromStdString(m.name));
        menu->setEnabled(!m.dimmed);
        for (const auto& it : m.items) {
            if (it.separator) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(qs(it.label));
            a->setObjectName(QString::fromStdString(it.name));
            a->setEnabled(!it.dimmed);
            if (it.checked) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            const int id = it.id;
            QObject::connect(a, &QAction::triggered, a, [handle, bar, id] {
                rt::ui::post(QueuedEvent{EventKind::menu, handle, id, bar, 0});
            });
        }
    }
    place(*v, *p);
}

void QtBackend::tab_order(int handle) {
    PanelView* v = view(handle);
    Panel* p = rt::ui::panel(handle);
    if (!v || !p) return;
    // Tab follows the layout: top to bottom, then left to right.
    std::vector<const Control*> order;
    for (const auto& c : p->controls) {
        auto it = v->controls.find(c.id);
        if (it != v->controls.end() && it->second.widget && it->second.widget->focusPolicy() != Qt::NoFocus) {
            order.push_back(&c);
        }
    }
    std::stable_sort(order.begin(), order.end(), [](const Control* a, const Control* b) {
        return a->top != b->top ? a->top < b->top : a->left < b->left;
    });
    for (size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(v->controls[order[i - 1]->id].widget, v->controls[order[i]->id].widget);
    }
}

}  // namespace rt::qt

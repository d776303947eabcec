// kv9tm: the KV9TM desktop program. Shows its panels through the Qt 6 window
// back end; everything else is the program's library (kv9tm_app).
#include "app/kv9tm_app.h"
#include "ui/qt/ui_qt.h"

int main(int argc, char* argv[]) {
    rt::ui_use_qt_backend();
    return KV9TM_Principal(argc, argv);
}

// kv9tm: the KV9TM desktop program. Shows its panels through the Qt 6 window
// back end; everything else is the program's library (kv9tm_app).
#include "app/common/ajustes_enlace.h"
#include "app/kv9tm_app.h"
#include "ui/qt/ui_qt.h"

int main(int argc, char* argv[]) {
    if (enlace::ayuda_o_version(argc, argv, "kv9tm", "a KV9TM power meter", "KV9TM.uir")) return 0;
    rt::ui_use_qt_backend();
    return KV9TM_Principal(argc, argv);
}

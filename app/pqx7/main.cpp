// pqx7: the PQX7 desktop program. Shows its panels through the Qt 6 window
// back end; everything else is the program's library (kv9tm_pqx7_app).
#include "app/common/ajustes_enlace.h"
#include "app/pqx7/pqx7_app.h"
#include "ui/qt/ui_qt.h"

int main(int argc, char* argv[]) {
    if (enlace::ayuda_o_version(argc, argv, "pqx7", "a PQX7 power analyser", "PQX7.uir")) return 0;
    rt::ui_use_qt_backend();
    return PQX7_Principal(argc, argv);
}

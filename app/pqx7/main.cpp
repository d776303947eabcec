// pqx7: the PQX7 desktop program. Shows its panels through the Qt 6 window
// back end; everything else is the program's library (kv9tm_pqx7_app).
#include "app/pqx7/pqx7_app.h"
#include "ui/qt/ui_qt.h"

int main(int argc, char* argv[]) {
    rt::ui_use_qt_backend();
    return PQX7_Principal(argc, argv);
}

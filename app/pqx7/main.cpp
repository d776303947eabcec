// pqx7: the PQX7 desktop program. Shows its panels through the Qt 6 window
// back end; everything else is the program's library (kv9tm_pqx7_app).
#include <cstdio>
#include <cstring>

#include "app/pqx7/pqx7_app.h"
#include "ui/qt/ui_qt.h"
#include "zorv/version.h"

namespace {

// Answered before any window or display is needed (the manual page is made
// from these texts). Every other argument goes to the window system.
constexpr char kHelp[] = R"(Usage: pqx7 [OPTIONS] [QT OPTIONS]
Sets up and watches a PQX7 power analyser over Modbus: RTU on a serial line,
RTU frames over TCP, or Modbus TCP. The link is chosen on the main panel;
the program's settings (the language, the last link) are kept in the
settings store ($XDG_CONFIG_HOME/kv9tm/, or the file KV9TM_SETTINGS names).

Options:
  --port N          the link for this run: 1 to 16 a COM port, 99 TCP/IP
                    (RTU frames), 100 Modbus TCP
  --ip ADDRESS      the meter's or gateway's IP address
  --tcp-port N      its TCP port
  --id N            the meter's Modbus address
  --connect         switch the link on at start
  -h, --help        this text
  --version         the program's name and version
Link settings given here are used for this run and not saved.

Other arguments go to Qt (such as -platform offscreen). The panels
(PQX7.uir), the texts (language.ini) and the tray icons lie beside the
program.
)";

}  // namespace

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("pqx7 %s\n", ZORV_VERSION_STRING);
            return 0;
        }
    }
    rt::ui_use_qt_backend();
    return PQX7_Principal(argc, argv);
}

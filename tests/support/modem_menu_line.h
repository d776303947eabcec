// What the tray's modem menu needs in a test: a text table holding the two
// texts the menu shows, and a pty standing in for the modem's COM port.
// (Needs kv9tm_comm and kv9tm_engines_modem_respuesta.)
#pragma once

#include <pty.h>
#include <unistd.h>

#include "base/modem_call.h"
#include "i18n/text_table.h"
#include "rt/rs232.h"
#include "rt/tray.h"
#include "zorv/iconos.h"

namespace kv9tm_test {

class ModemMenuLine {
  public:
    static constexpr int kPort = 7;

    // False when no pty could be had.
    bool set_up() {
        for (auto& t : table_)
            t = const_cast<char*>("");
        table_[5] = const_cast<char*>("Exit");
        table_[224] = const_cast<char*>("Hang up");
        etiqueta = table_;
        etiqueta_elementos = 407;
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return false;
        rt::com_set_device(kPort, ttyname(slave_));
        return true;
    }
    void tear_down() {
        WT_RemoveSysTrayIcon(icono_comunicaciones_barra_tareas);
        WT_RemoveSysTrayIcon(icono_modem_barra_tareas);
        icono_comunicaciones_barra_tareas = icono_modem_barra_tareas = 0;
        CloseCom(kPort);
        rt::com_set_device(kPort, nullptr);
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        master_ = slave_ = -1;
        modem_conectado = 0;
        etiqueta = nullptr;
        etiqueta_elementos = 0;
    }

  private:
    char* table_[407];
    int master_ = -1;
    int slave_ = -1;
};

}  // namespace kv9tm_test

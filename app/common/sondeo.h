// What the programs' polling panels share beyond the toolkit: the status
// line's words from the catalogue, and each Modbus transaction told to it
// from the engine's record of its last one. The KV9TM and the PQX7 programs
// link it (kv9tm_app_common); both reach the library through libzorv.so.
#pragma once

#include <string>

#include "ui/poll_status.h"

namespace comun {

// The status line's words, in the language in use.
rt::PollWords palabras_estado();

// Why the engine's last transaction failed, in the catalogue's words: no
// answer, a CRC error (a serial link; on TCP a reply cut short), refused by
// the instrument with its exception code, the connection closed, the
// request not sent.
std::string porque_fallo(int resultado, int excepcion, bool tcp);

// Counts into `estado` the transaction the engine ran since the last call,
// if it ran one: call it after each driver call of a tick. The link's state
// is set by the program (the communications switch).
class Sondeo {
  public:
    void abrir();  // a panel opens: transactions before it do not count
    void anotar(rt::PollStatus& estado, bool tcp);

  private:
    unsigned long visto_ = 0;
};

}  // namespace comun

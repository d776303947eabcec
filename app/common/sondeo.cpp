/*
 * Turns the Modbus library's record of its last transaction into status-line counts and words.
 * palabras_estado gives the line its texts in the language in use, and porque_fallo turns a result
 * code and an exception code into the reason shown. Sondeo remembers the number of the last
 * transaction it counted, so each transaction is counted once however often anotar is called.
 * abrir has to run when the panel opens so that transactions made before then are not counted.
 */
#include "app/common/sondeo.h"

#include <cstdio>

#include "i18n/textos.h"
#include "zorv/idioma.h"
#include "zorv/modbus.h"

namespace comun {

rt::PollWords palabras_estado() {
    rt::PollWords w;
    w.link = Zorv_Texto(kTextoEnlace);
    w.closed = Zorv_Texto(kTextoEnlaceCerrado);
    w.answering = Zorv_Texto(kTextoEnlaceContesta);
    w.not_answering = Zorv_Texto(kTextoEnlaceNoContesta);
    w.good = Zorv_Texto(kTextoCorrectas);
    w.failed = Zorv_Texto(kTextoFallidas);
    w.last_error = Zorv_Texto(kTextoUltimoError);
    w.reading_age = Zorv_Texto(kTextoEdadLectura);
    return w;
}

std::string porque_fallo(int resultado, int excepcion, bool tcp) {
    switch (resultado) {
        case -2:
            // -2 is a CRC error on a serial link; over TCP it is reported as an invalid answer.
            return Zorv_Texto(tcp ? kTextoRespuestaNoValida : kTextoErrorCrc);
        case -3: {
            // An exception reply; without its code, TCP asked for with no
            // address: nothing was sent.
            if (excepcion < 0) return Zorv_Texto(kTextoNoEnviada);
            char t[256];
            std::snprintf(t, sizeof t, "%s (%d)", Zorv_Texto(kTextoRechazado), excepcion);
            return t;
        }
        case -5:
            return Zorv_Texto(kTextoConexionCerrada);
        case -1:
        case -4:
            return Zorv_Texto(kTextoSinRespuesta);
        default:
            return Zorv_Texto(kTextoRespuestaNoValida);
    }
}

void Sondeo::abrir() {
    visto_ = Zorv_Modbus_UltimaTransaccion()->numero;
}

void Sondeo::anotar(rt::PollStatus& estado, bool tcp) {
    const ZorvModbusUltima* u = Zorv_Modbus_UltimaTransaccion();
    // No new transaction since the last call: nothing is counted, so calling twice in a tick does
    // not count one transaction twice.
    if (u->numero == visto_) return;
    visto_ = u->numero;
    if (u->resultado == 1) {
        estado.good();
    } else {
        estado.failed(porque_fallo(u->resultado, u->excepcion, tcp));
    }
}

}  // namespace comun

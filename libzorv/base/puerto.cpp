/*
 * Opens a port with retries separated by Delay and fixed 512-byte queues, like EnlaceSerie::abrir.
 * It also flushes both queues of a port, input first.
 */
#include "base/puerto.h"

#include "rt/clock.h"
#include "rt/rs232.h"

namespace {
constexpr int kCola = 512;
}  // namespace

bool zorv::abrir_puerto(int puerto, int velocidad, int paridad, int bits_datos, int bits_parada, int intentos,
                        double pausa) {
    for (int intento = 0; intento < intentos; ++intento) {
        // No pause before the first attempt, only between attempts.
        if (intento > 0) Delay(pausa);
        if (OpenComConfig(puerto, "", velocidad, paridad, bits_datos, bits_parada, kCola, kCola) == 0) return true;
    }
    return false;
}

void zorv::vaciar_colas(int puerto) {
    FlushInQ(puerto);
    FlushOutQ(puerto);
}

// Free-frame channel: sends a frame the caller built completely (checksum
// included) over the link of the global Puerto and collects the answer. On
// the serial line the answer is a fixed 8 bytes; on TCP it is the first chunk.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "base/enlace.h"
#include "base/luz.h"
#include "comm/modbus_internal.h"
#include "comm/zorv_modbus.h"
#include "rt/clock.h"
#include "rt/rs232.h"

namespace {

using zorv::Luz;
using zorv::luz;
using zorv::detail::secuencia_fallo;

// At most three sends per call; a short write or a missing first byte moves on to the next
// attempt.
constexpr int kIntentos = 3;
constexpr double kTimeout = 5.0;
constexpr int kRespuestaSerie = 8;

void traza_hex(const char* titulo, std::span<const unsigned char> bytes) {
    std::printf("%s", titulo);
    for (const unsigned char b : bytes)
        std::printf("%#hhX ", b);
    std::printf("\n");
}

// Returns 8 when a full 8-byte answer arrived within the attempts, otherwise 0. reply must hold 8
// bytes.
int serie(int port, const unsigned char* frame, int length, unsigned char* reply, bool traza) {
    const auto trama = std::span(frame, static_cast<std::size_t>(length));
    zorv::EnlaceSerie enlace(port);
    enlace.vaciar();
    enlace.fijar_espera(kTimeout);
    bool recibida = false;
    for (int intento = 0; intento < kIntentos && !recibida; ++intento) {
        if (traza) traza_hex("\nMensaje enviado: ", trama);
        luz(Luz::Envio);
        const int enviados = enlace.escribir(trama);
        if (enviados < length) {
            secuencia_fallo();
            std::printf("%d bytes a enviar %d bytes enviados\n", length, enviados);
            continue;
        }
        enlace.fijar_espera(kTimeout);
        enlace.vaciar_entrada();
        // The first byte is read on its own. A silent device then costs one time-out, and the link
        // is emptied before the next attempt.
        if (enlace.leer(std::span(reply, 1)) < 1) {
            enlace.vaciar();
            secuencia_fallo();
            continue;
        }
        enlace.fijar_espera(kTimeout);
        luz(Luz::Espera);
        // The remaining seven bytes follow. A short rest waits another kTimeout before resending,
        // so a failing call can take many multiples of 5 s.
        const int resto = enlace.leer(std::span(reply + 1, kRespuestaSerie - 1));
        std::printf("%s\n", GetRS232ErrorString(ReturnRS232Err()));
        if (resto == kRespuestaSerie - 1) {
            recibida = true;
        } else {
            Delay(kTimeout);
        }
    }
    if (!recibida) {
        secuencia_fallo();
        return 0;
    }
    if (traza) {
        std::printf("\nMensaje Recibido: ");
        for (int i = 0; i < kRespuestaSerie; ++i)
            std::printf("%#x ", static_cast<unsigned>(reply[i]));
        std::printf("\nTotal Recibidos: %d", kRespuestaSerie);
    }
    luz(Luz::Exito);
    Delay(zorv::detail::pausa());
    return kRespuestaSerie;
}

// Returns 1 with the first received chunk in reply; -1 for an oversize frame or a failed write;
// otherwise the wait's own negative code. The count received is not handed back, and reply must
// hold as much as TCP_Buffer_Rx.
int tcp(const unsigned char* frame, int length, unsigned char* reply, bool traza) {
    // The frame goes out of a local copy of bounded size; a longer one is
    // refused before anything is sent.
    if (length > kZorvMaxFreeFrame) {
        secuencia_fallo();
        return -1;
    }
    std::array<unsigned char, kZorvMaxFreeFrame> copia{};
    std::memcpy(copia.data(), frame, static_cast<std::size_t>(length));
    luz(Luz::Envio);
    if (traza) {
        std::printf("Mensaje enviado: ");
        for (int i = 0; i < length; ++i)
            std::printf("%#hhX ", copia[static_cast<std::size_t>(i)]);
        std::printf("\n");
    }
    zorv::EnlaceTcp enlace(TCP_handle);
    int escritos = 0;
    while (escritos < length) {
        const int n = enlace.escribir(
            std::span(copia).subspan(static_cast<std::size_t>(escritos), static_cast<std::size_t>(length - escritos)));
        // A write that makes no progress would loop for ever: it ends the
        // call like an error does.
        if (n <= 0) {
            secuencia_fallo();
            return -1;
        }
        escritos += n;
        std::printf("Bytes Escritos: %d Bytes a escribir: %d\n", n, length - escritos);
    }
    // Cleared before the wait, which ends on any nonzero status; a status left over from an
    // earlier exchange would end it at once.
    TCP_Rx_Status = 0;
    luz(Luz::Espera);
    const int estado =
        zorv::detail::esperar_estado_tcp(Timer() + zorv::detail::kCiclosDatosLibre * zorv::detail::kCicloTCP);
    if (estado != 1) {
        secuencia_fallo();
        return estado;
    }
    // Clamped to the buffer so that a bad count cannot size an oversized copy.
    const int recibidos = std::clamp(TCP_Bytes_Rx, 0, static_cast<int>(sizeof TCP_Buffer_Rx));
    std::memcpy(reply, TCP_Buffer_Rx, static_cast<std::size_t>(recibidos));
    if (traza) {
        std::printf("Mensaje Recibido: ");
        for (int i = 0; i < recibidos; ++i)
            std::printf("%#hhX ", reply[i]);
        std::printf("\n");
    }
    Delay(zorv::detail::pausa());
    luz(Luz::Exito);
    return 1;
}

}  // namespace

// Only the global Puerto chooses the link, not an argument. A serial call returns 8 or 0; a TCP
// call returns 1 or a negative code, and -3 without sending when ip is empty.
int Zorv_Transmitir_Datos_Libre(int /*unused1*/, unsigned char* frame, int length, unsigned char* reply,
                                int /*unused5*/, int trace, int /*unused7*/, int /*unused8*/, const char* ip) {
    luz(Luz::Reposo);
    // A negative length is treated as an empty frame.
    const int longitud = std::max(length, 0);
    if (!zorv_es_tcp(Puerto)) return serie(Puerto, frame, longitud, reply, trace == 1);
    if (ip == nullptr || ip[0] == '\0') return -3;
    return tcp(frame, longitud, reply, trace == 1);
}

/*
 * Implements both links over the platform's serial and TCP calls. Opening and connecting retry
 * with a Delay between attempts. Serial reads take what the platform gives in one call. TCP reads
 * go one byte at a time so that each byte gets the full wait. On TCP, vaciar either drains what is
 * pending without waiting or drains until a deadline and byte cap set by fijar_vaciado.
 */
#include "base/enlace.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/modem_call.h"
#include "rt/clock.h"

namespace zorv {

// ---- Serial port ----------------------------------------------------------------------------

bool EnlaceSerie::abrir(const AjustesSerie& ajustes, int intentos, double pausa) {
    for (int intento = 0; intento < intentos; ++intento) {
        // There is no pause before the first attempt: intentos 3 with pausa 0.5 adds at most 1 s
        // of pauses.
        if (intento > 0) Delay(pausa);
        if (abrir_una_vez(ajustes) == 0) return true;
    }
    return false;
}

int EnlaceSerie::abrir_una_vez(const AjustesSerie& a) {
    return OpenComConfig(puerto_, "", a.velocidad, a.paridad, a.bits_datos, a.bits_parada, a.cola, a.cola);
}

void EnlaceSerie::reabrir_si_perdido() {
    rt::com_reopen_if_lost(puerto_);
}

void EnlaceSerie::fijar_lineas(bool rts, bool dtr) {
    ComSetEscape(puerto_, rts ? SETRTS : CLRRTS);
    ComSetEscape(puerto_, dtr ? SETDTR : CLRDTR);
}

void EnlaceSerie::cerrar_para_linea_directa() {
    // A call is hung up only when it sits on this very port.
    if (modem_conectado && puerto_del_modem == puerto_) Zorv_Colgar_Modem();
    cerrar();
}

void EnlaceSerie::fijar_espera(double segundos) {
    SetComTime(puerto_, segundos);
}

int EnlaceSerie::escribir(std::span<const std::uint8_t> bytes) {
    return ComWrt(puerto_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int EnlaceSerie::leer(std::span<std::uint8_t> destino) {
    if (destino.empty()) return 0;
    const int n = ComRd(puerto_, reinterpret_cast<char*>(destino.data()), destino.size());
    // A negative platform code becomes 0, so callers only see a short count: n = -3 gives 0.
    return std::clamp(n, 0, static_cast<int>(destino.size()));
}

void EnlaceSerie::vaciar() {
    FlushInQ(puerto_);
    FlushOutQ(puerto_);
}

void EnlaceSerie::vaciar_entrada() {
    FlushInQ(puerto_);
}

int EnlaceSerie::en_espera() const {
    return GetInQLen(puerto_);
}

void EnlaceSerie::cerrar() {
    CloseCom(puerto_);
}

// ---- TCP connection -------------------------------------------------------------------------

int EnlaceTcp::conectar(unsigned puerto, const char* ip, tcpFuncPtr avisos, void* datos, unsigned espera_ms,
                        int intentos, double pausa) {
    // With intentos 0 or less the loop never runs and this code is returned.
    int resultado = kTCP_UnableToEstablishConnection;
    for (int intento = 0; intento < intentos; ++intento) {
        if (intento > 0) Delay(pausa);
        unsigned conexion = 0;
        resultado = ConnectToTCPServer(&conexion, puerto, ip, avisos, datos, espera_ms);
        if (resultado == 0) {
            // The handle changes only on success, so a failed connect keeps the earlier one.
            conexion_ = conexion;
            break;
        }
    }
    return resultado;
}

bool EnlaceTcp::cerrado_por_el_otro() const {
    return rt::tcp_pending(conexion_) < 0;
}

void EnlaceTcp::fijar_vaciado(double segundos, std::size_t maximo) {
    vaciado_ = segundos;
    vaciado_maximo_ = maximo;
}

void EnlaceTcp::fijar_espera(double segundos) {
    // A day at most, as the serial engines bound theirs; nothing for a
    // negative or undefined wait.
    constexpr double kMaximo = 86400.0;
    // For example, 1.5 s gives 1500 ms, and 100000 s is cut to 86400000 ms, which fits in an
    // unsigned.
    espera_ms_ = segundos > 0.0 ? static_cast<unsigned>(std::lround(std::min(segundos, kMaximo) * 1000.0)) : 0;
}

int EnlaceTcp::escribir(std::span<const std::uint8_t> bytes) {
    return ClientTCPWrite(conexion_, bytes.data(), bytes.size(), espera_ms_);
}

int EnlaceTcp::leer(std::span<std::uint8_t> destino) {
    std::size_t n = 0;
    while (n < destino.size()) {
        // Any result other than one byte stops the loop, and the bytes already stored are still
        // counted.
        if (ClientTCPRead(conexion_, destino.data() + n, 1, espera_ms_) != 1) break;
        ++n;
    }
    return static_cast<int>(n);
}

int EnlaceTcp::recibir(std::span<std::uint8_t> destino, unsigned espera_ms) {
    return ClientTCPRead(conexion_, destino.data(), destino.size(), espera_ms);
}

void EnlaceTcp::vaciar() {
    std::array<std::uint8_t, 256> basura{};
    if (vaciado_ <= 0.0) {
        // What has come, without waiting; a peer that never stops sending is
        // not followed for ever.
        constexpr int kLecturasMaximas = 64;
        // At most 64 reads of 256 bytes, which is 16384 bytes.
        for (int i = 0; i < kLecturasMaximas && rt::tcp_pending(conexion_) > 0; ++i)
            if (recibir(basura) <= 0) break;
        return;
    }
    const double fin = Timer() + vaciado_;
    std::size_t tirados = 0;
    while (tirados < vaciado_maximo_) {
        const double queda = fin - Timer();
        if (queda <= 0) break;
        // Whole milliseconds, not one more for the rounding of the subtraction.
        const auto ms = static_cast<unsigned>(std::ceil(queda * 1000.0 - 1e-6));
        // Never asks for more than what is left of the cap or more than the buffer holds; a cap of
        // 0 skips the loop.
        const std::size_t cuantos = std::min(vaciado_maximo_ - tirados, basura.size());
        const int n = recibir(std::span(basura).first(cuantos), ms);
        // A time-out or a closed peer ends the drain early.
        if (n <= 0) break;
        tirados += static_cast<std::size_t>(n);
    }
}

void EnlaceTcp::cerrar() {
    DisconnectFromTCPServer(conexion_);
}

}  // namespace zorv

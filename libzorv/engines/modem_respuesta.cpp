/*
 * Keeps the modem's output in a bounded buffer that holds only its newest bytes, and reads a dial
 * result from that text. leer_resultado checks kFallos in table order before CONNECT, and
 * velocidad reads the speed from the characters after CONNECT.
 */
#include "engines/modem_respuesta.h"

#include <algorithm>
#include <cstring>

#include "i18n/textos.h"

namespace zorv::modem {

namespace {

constexpr std::string_view kConectado = "CONNECT";
// Characters after "CONNECT" that may hold the speed.
constexpr std::size_t kCifrasVelocidad = 8;

struct Fallo {
    std::string_view palabra;
    int codigo;
    int texto;
};
// In this order, the first found deciding: a failure word wins over CONNECT.
constexpr std::array<Fallo, 6> kFallos = {{
    {"BUSY", ZORV_MODEM_OCUPADO, kTextoNumeroOcupado},
    {"NO ANSWER", ZORV_MODEM_NO_CONTESTA, kTextoModemNoResponde},
    {"NO DIALTONE", ZORV_MODEM_SIN_TONO, kTextoSinTono},
    {"NO DIAL TONE", ZORV_MODEM_SIN_TONO, kTextoSinTono},
    {"NO CARRIER", ZORV_MODEM_SIN_PORTADORA, kTextoSinPortadora},
    {"ERROR", ZORV_MODEM_ERROR, kTextoNoSePuedeMarcar},
}};

// Only called once CONNECT has been found, so donde is never npos. Example: for "CONNECT
// 14400/ARQ", sigue is " 14400/A"; the blank is skipped and 14400 is read up to the '/'.
int velocidad(std::string_view respuesta) {
    const std::size_t donde = respuesta.find(kConectado);
    const std::string_view sigue = respuesta.substr(donde + kConectado.size(), kCifrasVelocidad);
    std::size_t i = 0;
    while (i < sigue.size() && (sigue[i] == ' ' || sigue[i] == '\t'))
        ++i;
    int n = 0;
    for (; i < sigue.size() && sigue[i] >= '0' && sigue[i] <= '9'; ++i)
        n = n * 10 + (sigue[i] - '0');
    return n;
}

}  // namespace

// A chunk at least as large as the buffer replaces it with its own tail. Otherwise, when the chunk
// would overflow, the oldest sobran bytes are shifted out first: with two bytes free and five
// arriving, the three oldest go.
void Respuesta::anadir(std::span<const char> datos) {
    if (datos.size() >= texto_.size()) {
        std::memcpy(texto_.data(), datos.data() + (datos.size() - texto_.size()), texto_.size());
        largo_ = texto_.size();
        return;
    }
    if (largo_ + datos.size() > texto_.size()) {
        const std::size_t sobran = largo_ + datos.size() - texto_.size();
        std::memmove(texto_.data(), texto_.data() + sobran, largo_ - sobran);
        largo_ -= sobran;
    }
    std::copy(datos.begin(), datos.end(), texto_.begin() + static_cast<std::ptrdiff_t>(largo_));
    largo_ += datos.size();
}

Resultado leer_resultado(std::string_view respuesta) {
    for (const Fallo& f : kFallos)
        if (respuesta.find(f.palabra) != std::string_view::npos) return {true, f.codigo, f.texto};
    if (respuesta.find(kConectado) == std::string_view::npos) return {};
    return {true, velocidad(respuesta), 0};
}

}  // namespace zorv::modem

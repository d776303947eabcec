// Fuzz target for the modem's result texts: arbitrary bytes as what the
// modem sends while a dial waits, cut into reads, gathered by the answer
// buffer and read for a result word.
//
// Beyond memory safety (the buffer lives on the heap, alone, so a write past
// its 208 characters is caught): the buffer holds exactly the latest 208
// bytes that came (fewer when fewer came), NULs included, whatever the cut;
// the result read from it is the one a plain reading of the text gives: the
// first of BUSY, NO ANSWER, NO DIALTONE, NO DIAL TONE, NO CARRIER, ERROR in
// that order with its code and text, else for CONNECT the number in the 8
// characters after its first appearance (blanks skipped, digits up to the
// first other character, so 0 to 99999999), else no result.
//
// Input: byte 0 sets the sizes of the reads (1 to 32 bytes, cycling through
// its bits; 0 gives one read of everything); the rest is what the modem sent.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engines/modem_respuesta.h"
#include "i18n/textos.h"

namespace {

using zorv::modem::Respuesta;
using zorv::modem::Resultado;

void require(bool ok) {
    if (!ok) std::abort();
}

// The result as the words read, written out plainly.
Resultado expected(const std::string& text) {
    const struct {
        const char* word;
        int code, text;
    } failures[] = {
        {"BUSY", ZORV_MODEM_OCUPADO, kTextoNumeroOcupado},
        {"NO ANSWER", ZORV_MODEM_NO_CONTESTA, kTextoModemNoResponde},
        {"NO DIALTONE", ZORV_MODEM_SIN_TONO, kTextoSinTono},
        {"NO DIAL TONE", ZORV_MODEM_SIN_TONO, kTextoSinTono},
        {"NO CARRIER", ZORV_MODEM_SIN_PORTADORA, kTextoSinPortadora},
        {"ERROR", ZORV_MODEM_ERROR, kTextoNoSePuedeMarcar},
    };
    for (const auto& f : failures)
        if (text.find(f.word) != std::string::npos) return {true, f.code, f.text};
    const std::size_t at = text.find("CONNECT");
    if (at == std::string::npos) return {};
    const std::string after = text.substr(at + 7, 8);
    std::size_t i = after.find_first_not_of(" \t");
    long speed = 0;
    while (i < after.size() && after[i] >= '0' && after[i] <= '9')
        speed = speed * 10 + (after[i++] - '0');
    return {true, static_cast<int>(speed), 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t cuts = data[0];
    const std::string sent(reinterpret_cast<const char*>(data) + 1, size - 1);

    auto buffer = std::make_unique<Respuesta>();
    buffer->anadir(std::span<const char>(sent.data(), 0));  // an empty read changes nothing
    require(buffer->ver().empty());
    std::size_t at = 0;
    for (int k = 0; at < sent.size(); ++k) {
        const std::size_t n = cuts == 0 ? sent.size() : 1 + ((cuts >> (k % 8)) & 0x1F);
        const std::size_t take = std::min(n, sent.size() - at);
        buffer->anadir(std::span<const char>(sent.data() + at, take));
        at += take;
        // After every read: the latest bytes, as many as fit.
        const std::size_t kept = std::min<std::size_t>(at, ZORV_MODEM_RESPUESTA);
        require(buffer->ver() == std::string_view(sent).substr(at - kept, kept));
    }

    const std::string text(buffer->ver());
    const Resultado got = zorv::modem::leer_resultado(buffer->ver());
    const Resultado want = expected(text);
    require(got.hay == want.hay && got.codigo == want.codigo && got.texto == want.texto);
    if (got.hay && got.texto == 0) require(got.codigo >= 0 && got.codigo <= 99999999);
    if (!got.hay) require(got.codigo == 0 && got.texto == 0);
    for (const char* word : {"BUSY", "CONNECT", "ERROR"})
        require(buffer->contiene(word) == (text.find(word) != std::string::npos));

    buffer->vaciar();
    require(buffer->ver().empty());
    return 0;
}

// Fuzz target for the CZ2000 answer handling: arbitrary bytes as a log-in
// answer (the key) and as block answers (the records), and as a text to put
// check characters on.
//
// Beyond memory safety (the spans are exactly as large as the buffers, with
// guard entries after the bus arrays): the key is at most five characters,
// taken from characters 7 to 11 and NUL-terminated; the single-counter search
// and the bus collection agree (a counter found with value v was collected
// with v; a damaged one marks the bus damaged; a missing one was not
// collected); readings and counter numbers stay within their field widths;
// the bus stores at most 400 records; the check characters are '0'..'?'.
//
// Input: bytes 0-3 the counter looked for (little-endian, modulo 10^8), byte 4
// how many answers the rest is cut into for the bus (1..8); the rest is the
// answer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engines/cz2000/cz2000_registros.h"
#include "zorv/cz2000.h"

namespace {

using namespace zorv::cz2000;

void require(bool ok) {
    if (!ok) std::abort();
}

void check_key(std::span<const char> answer) {
    const Clave key = clave_de_acceso(answer);
    require(key[kLargoClave] == '\0');
    const std::size_t n = std::strlen(key.data());
    require(n <= kLargoClave);
    for (std::size_t i = 0; i < n; ++i)
        require(kInicioClave + i < answer.size() && key[i] == answer[kInicioClave + i]);
}

void check_crc(std::span<const char> text) {
    std::vector<char> buf(text.begin(), text.end());
    std::replace(buf.begin(), buf.end(), '\0', ' ');
    const std::size_t n = buf.size();
    buf.resize(n + kControl + 1 + 8, 'x');
    buf[n] = '\0';
    require(CZ_CalculoCRC(buf.data()) == 0);
    require(std::strlen(buf.data()) == n + kControl);
    for (std::size_t i = n; i < n + kControl; ++i)
        require(buf[i] >= '0' && buf[i] <= '?');
    require(buf[n + kControl + 1] == 'x');
    // Transformed once, the text is a fixed point.
    std::vector<char> again(buf.begin(), buf.begin() + static_cast<long>(n));
    transformar(again);
    require(std::equal(again.begin(), again.end(), buf.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    std::uint32_t raw = 0;
    std::memcpy(&raw, data, 4);
    const int counter = static_cast<int>(raw % 100000000U);
    const std::size_t parts = 1 + data[4] % ZORV_CZ2000_BLOQUES;
    const std::vector<char> answer(data + 5, data + size);

    check_key(answer);
    check_crc(std::span(answer).first(std::min<std::size_t>(answer.size(), ZORV_CZ2000_TEXTO_MAX)));

    std::vector<char> one = answer;
    int value = -1;
    const Busqueda found = buscar_contador(one, counter, value);
    if (found == Busqueda::encontrado) require(value >= 0 && value <= 999999999);
    if (found == Busqueda::danado) require(value == 0);

    // The bus over the same bytes as one answer: agrees with the search.
    std::array<int, ZORV_CZ2000_MAX_REGISTROS + 4> counters{}, values{};
    counters.fill(-1);
    values.fill(-1);
    std::vector<char> whole = answer;
    Recogida all{.contadores = std::span(counters).first(ZORV_CZ2000_MAX_REGISTROS),
                 .valores = std::span(values).first(ZORV_CZ2000_MAX_REGISTROS)};
    recoger_registros(whole, all);
    require(all.guardados <= ZORV_CZ2000_MAX_REGISTROS && all.guardados <= answer.size() / kRegistro);
    for (std::size_t i = ZORV_CZ2000_MAX_REGISTROS; i < counters.size(); ++i)
        require(counters[i] == -1 && values[i] == -1);
    for (std::size_t i = 0; i < all.guardados; ++i)
        require(counters[i] >= 0 && counters[i] <= 99999999 && values[i] >= 0 && values[i] <= 999999999);
    const auto first = std::find(counters.begin(), counters.begin() + static_cast<long>(all.guardados), counter);
    const bool collected = first != counters.begin() + static_cast<long>(all.guardados);
    switch (found) {
        case Busqueda::encontrado:
            // The search stops at the last record of the counter; the bus
            // met it first too, unless damaged ones of it came after.
            if (answer.size() / kRegistro <= ZORV_CZ2000_MAX_REGISTROS)
                require(collected && values[static_cast<std::size_t>(first - counters.begin())] == value);
            break;
        case Busqueda::danado:
            require(all.danados);
            break;
        case Busqueda::no_encontrado:
            require(!collected);
            break;
    }

    // Cut into several answers: each read from its own end, none past the
    // 400 entries.
    std::vector<char> pieces = answer;
    Recogida bus{.contadores = std::span(counters).first(ZORV_CZ2000_MAX_REGISTROS),
                 .valores = std::span(values).first(ZORV_CZ2000_MAX_REGISTROS)};
    const std::size_t step = pieces.size() / parts + 1;
    for (std::size_t at = pieces.size(); at > 0;) {
        const std::size_t from = at > step ? at - step : 0;
        recoger_registros(std::span(pieces).subspan(from, at - from), bus);
        at = from;
    }
    require(bus.guardados <= ZORV_CZ2000_MAX_REGISTROS);
    for (std::size_t i = ZORV_CZ2000_MAX_REGISTROS; i < counters.size(); ++i)
        require(counters[i] == -1 && values[i] == -1);
    return 0;
}

// The modem's answers as text: what one wait gathered, and what a result
// text says (a failure word, a connection with its speed, or nothing yet).
// No port and no pop-up here, so the fuzz target reaches the parser alone.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "zorv/modem.h"

namespace zorv::modem {

// What the modem answered during one wait, as text. It holds the latest
// ZORV_MODEM_RESPUESTA characters: a modem that talks on and on pushes the
// oldest out, so a result word after a flood is still seen. Bytes count as
// they come, NULs included.
class Respuesta {
  public:
    void vaciar() { largo_ = 0; }
    void anadir(std::span<const char> datos);
    std::string_view ver() const { return {texto_.data(), largo_}; }
    bool contiene(std::string_view palabra) const { return ver().find(palabra) != std::string_view::npos; }

  private:
    std::size_t largo_ = 0;
    // Last, so that a write past it would leave the object (and be seen).
    std::array<char, ZORV_MODEM_RESPUESTA> texto_{};
};

// What a response text says once it holds a result word.
struct Resultado {
    bool hay = false;  // a result word is in the text
    // A failure: its ZORV_MODEM_* code (negative) and the text that tells
    // it. A connection: the speed after "CONNECT" (0 or more) and texto 0.
    int codigo = 0;
    int texto = 0;
};

// The failure words first, in this order, the first found deciding (so a
// failure word wins over "CONNECT"); then "CONNECT" with the number in the 8
// characters after it: blanks skipped, digits up to the first other
// character, 0 when there are none.
Resultado leer_resultado(std::string_view respuesta);

}  // namespace zorv::modem

// The text table and the program title (declared in the public header).
#pragma once

#include <array>

#include "zorv/idioma.h"

namespace zorv {

// The title of the library's error messages: text 21 and the program title,
// "%s - %s" (what every engine shows its failures under).
using TituloError = std::array<char, 160>;
TituloError titulo_de_error();

}  // namespace zorv

// The text table of these tests: the texts the database helpers and the
// password store show, in English; every other number empty.
#pragma once

#include "i18n/textos.h"
#include "support/text_table.h"

namespace util_general_test {

class Texts : public kv9tm_test::TestTexts {
  public:
    Texts()
        : TestTexts({{kTextoSalir, "Exit"},
                     {kTextoAceptar, "Accept"},
                     {kTextoError, "Error"},
                     {kTextoCancelar, "Cancel"},
                     {kTextoErrorBaseDatos, "Error connecting to the database"},
                     {kTextoContrasena, "Password"},
                     {kTextoRepetirContrasena, "Repeat password"},
                     {kTextoNuevaContrasena, "New password"},
                     {kTextoContrasenaIncorrecta, "Wrong password"},
                     {kTextoBuscarBaseDatos, "Tables of the database"}}) {}
};

}  // namespace util_general_test

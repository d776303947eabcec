// The text table of these tests: the texts the database helpers and the
// password store show, in English; every other number empty.
#pragma once

#include <array>

#include "i18n/text_table.h"
#include "i18n/textos.h"

namespace util_general_test {

class Texts {
  public:
    Texts() {
        for (auto& t : table_)
            t = const_cast<char*>("");
        struct Text {
            int number;
            const char* text;
        };
        for (const Text t :
             {Text{kTextoSalir, "Exit"}, Text{kTextoAceptar, "Accept"}, Text{kTextoError, "Error"},
              Text{kTextoCancelar, "Cancel"}, Text{kTextoErrorBaseDatos, "Error connecting to the database"},
              Text{kTextoContrasena, "Password"}, Text{kTextoRepetirContrasena, "Repeat password"},
              Text{kTextoNuevaContrasena, "New password"}, Text{kTextoContrasenaIncorrecta, "Wrong password"},
              Text{kTextoBuscarBaseDatos, "Tables of the database"}})
            table_[static_cast<std::size_t>(t.number)] = const_cast<char*>(t.text);
        etiqueta = table_.data();
        etiqueta_elementos = static_cast<int>(table_.size());
    }
    ~Texts() {
        etiqueta = nullptr;
        etiqueta_elementos = 0;
    }
    Texts(const Texts&) = delete;
    Texts& operator=(const Texts&) = delete;

  private:
    std::array<char*, 407> table_{};
};

}  // namespace util_general_test

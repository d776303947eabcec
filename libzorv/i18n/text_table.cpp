// The text table shared by the application and the library. The loader
// (i18n/catalogo.cpp) fills the table; everything else only reads it. The
// program title lives in the base (base/programa.cpp).
#include "i18n/text_table.h"

#include <cstdio>

#include "i18n/textos.h"

char** etiqueta = nullptr;
int etiqueta_elementos = 0;
int ZORV_Idioma_RUSO = 0;

const char* Zorv_Texto(int n) {
    // A number the loaded section does not define must never reach a string
    // operation as null: callers get the empty text instead.
    if (etiqueta == nullptr || n < 0 || n >= etiqueta_elementos) return "";
    const char* text = etiqueta[n];
    return text != nullptr ? text : "";
}

zorv::TituloError zorv::titulo_de_error() {
    TituloError titulo{};
    std::snprintf(titulo.data(), titulo.size(), "%s - %s", Zorv_Texto(kTextoError), NOMBRE_PROGRAMA);
    return titulo;
}

// The five language menu operations: one switch that differs only in the
// catalogue index and in the confirmation. The confirmations are fixed texts
// (the new table may lack a suitable one), written here in UTF-8, which the
// user interface shows as such.
#include "i18n/pqx7_idioma.h"

#include <array>

#include "i18n/idioma.h"
#include "ui/ui.h"

namespace {

struct Confirmacion {
    int indice;
    const char* titulo;
    const char* texto;
};

enum Idioma { ESP, ENG, ALE, POR, ITA };

// Section order of language.ini: Spanish, English, German, Portuguese,
// Italian. The German confirmation keeps the English title.
constexpr std::array<Confirmacion, 5> kIdiomas = {{
    {1, "Advertencia!!!", "Reiniciar el programa para aplicar los cambios"},
    {2, "Warning!!!", "Please, Restart the software to apply the changes"},
    {3, "Warning!!!", "Bitte, Starten Sie die Software, um die Änderungen zu übernehmen"},
    {4, "Atenção!!!", "Por favor, Reinicie o software para aplicar as alterações"},
    {5, "Avvertenza!!!", "Per favore, Riavviare il software per applicare le modifiche"},
}};

void seleccionar(Idioma idioma) {
    const Confirmacion& c = kIdiomas[idioma];
    if (Zorv_CambiarIdioma(c.indice) == 1) MessagePopup(c.titulo, c.texto);
}

}  // namespace

void PQX7_Selecciona_Idioma_ESP(void) {
    seleccionar(ESP);
}
void PQX7_Selecciona_Idioma_ENG(void) {
    seleccionar(ENG);
}
void PQX7_Selecciona_Idioma_ALE(void) {
    seleccionar(ALE);
}
void PQX7_Selecciona_Idioma_POR(void) {
    seleccionar(POR);
}
void PQX7_Selecciona_Idioma_ITA(void) {
    seleccionar(ITA);
}

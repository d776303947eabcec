// Language menu of the main panel: each item switches to its fixed section.
#include "app/kv9tm_app.h"
#include "i18n/pqx7_idioma.h"

void KV9TM_Cambia_Idioma_ESP(int, int, void*, int) {
    PQX7_Selecciona_Idioma_ESP();
}
void KV9TM_Cambia_Idioma_ENG(int, int, void*, int) {
    PQX7_Selecciona_Idioma_ENG();
}
void KV9TM_Cambia_Idioma_ALE(int, int, void*, int) {
    PQX7_Selecciona_Idioma_ALE();
}
void KV9TM_Cambia_Idioma_POR(int, int, void*, int) {
    PQX7_Selecciona_Idioma_POR();
}
void KV9TM_Cambia_Idioma_ITA(int, int, void*, int) {
    PQX7_Selecciona_Idioma_ITA();
}

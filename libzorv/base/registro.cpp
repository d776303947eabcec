// Registry settings helpers over the settings store.
#include "zorv/registro.h"

#include <array>
#include <cstdio>

#include "rt/registry.h"
#include "zorv/idioma.h"  // NOMBRE_PROGRAMA

namespace {

using Clave = std::array<char, ZORV_REG_CLAVE>;

// A path that does not fit is refused rather than cut: a cut path would name
// another key, and a write there would land where nobody looks for it.
bool formar_clave(const char* subkey, Clave& clave) {
    if (subkey == nullptr) return false;
    const int n = std::snprintf(clave.data(), clave.size(), "SOFTWARE\\%s\\%s", NOMBRE_PROGRAMA, subkey);
    return n >= 0 && static_cast<std::size_t>(n) < clave.size();
}

}  // namespace

int Zorv_GEN_Leer_int_REG(const char* subkey, const char* valueName, int* value) {
    if (value == nullptr) return WT_ERR_BAD_ARGUMENT;
    *value = 0;
    Clave clave;
    if (!formar_clave(subkey, clave) || valueName == nullptr) return WT_ERR_BAD_ARGUMENT;
    // The big-endian type is what is asked for; an ordinary double-word is
    // still delivered, with a type-mismatch status that no caller looks at.
    unsigned long leido = 0;
    const int estado = WT_RegReadULong(WT_KEY_HKLM, clave.data(), valueName, &leido, 1);
    *value = static_cast<int>(static_cast<unsigned>(leido));
    return estado;
}

int Zorv_GEN_Escribir_int_REG(const char* subkey, const char* valueName, int value) {
    Clave clave;
    if (!formar_clave(subkey, clave) || valueName == nullptr) return WT_ERR_BAD_ARGUMENT;
    return WT_RegWriteULong(WT_KEY_HKLM, clave.data(), valueName, static_cast<unsigned>(value), 1);
}

int Zorv_GEN_Leer_char_REG(const char* subkey, const char* valueName, char* text) {
    if (text == nullptr) return WT_ERR_BAD_ARGUMENT;
    text[0] = '\0';
    Clave clave;
    if (!formar_clave(subkey, clave) || valueName == nullptr) return WT_ERR_BAD_ARGUMENT;
    unsigned tam = 0;
    const int estado = WT_RegReadString(WT_KEY_HKLM, clave.data(), valueName, reinterpret_cast<unsigned char*>(text),
                                        ZORV_REG_TEXTO, &tam);
    if (estado != 0) text[0] = '\0';
    return estado;
}

int Zorv_GEN_Escribir_char_REG(const char* subkey, const char* valueName, const char* text) {
    Clave clave;
    if (!formar_clave(subkey, clave) || valueName == nullptr || text == nullptr) return WT_ERR_BAD_ARGUMENT;
    return WT_RegWriteString(WT_KEY_HKLM, clave.data(), valueName, text);
}

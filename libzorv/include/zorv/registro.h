/// \file
/// Named settings of the program in the settings store, below
/// HKEY_LOCAL_MACHINE "SOFTWARE\<program title>\<subkey>". Each returns the
/// store's status unchanged: 0 on success, a negative WT_ERR_... code
/// otherwise (rt/registry.h). None shows a message.
#ifndef ZORV_REGISTRO_H
#define ZORV_REGISTRO_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

/// Size of the caller's buffer for Zorv_GEN_Leer_char_REG: texts of up to
/// 399 characters are read back whole; longer ones read back as "".
enum { ZORV_REG_TEXTO = 400 };
/// Longest key path, NUL included, that the operations form.
enum { ZORV_REG_CLAVE = 304 };

/// *value is 0 whenever nothing could be read (missing key or value, another
/// type); a stored number is delivered even when the status says its type was
/// not the one asked for.
ZORV_API int Zorv_GEN_Leer_int_REG(const char* subkey, const char* valueName, int* value);
ZORV_API int Zorv_GEN_Escribir_int_REG(const char* subkey, const char* valueName, int value);
/// text must hold ZORV_REG_TEXTO bytes; it is "" whenever nothing could be read.
ZORV_API int Zorv_GEN_Leer_char_REG(const char* subkey, const char* valueName, char* text);
ZORV_API int Zorv_GEN_Escribir_char_REG(const char* subkey, const char* valueName, const char* text);

ZORV_END_DECLS

#endif /* ZORV_REGISTRO_H */

/** \file
 * Texts of the shared library: the text table that the language catalogue
 * fills and the program and the library share, the catalogue's language
 * lists, the language dialogs and switching, and the built-in Russian table. */
#ifndef ZORV_IDIOMA_H
#define ZORV_IDIOMA_H

#include "zorv/export.h"

#include <stddef.h>

ZORV_BEGIN_DECLS

// ---- The text table ----------------------------------------------------------------------------

/// Element N is text number N of the language catalogue.
ZORV_API extern char** etiqueta;
/// Number of elements of etiqueta (texts past the first undefined one are null).
ZORV_API extern int etiqueta_elementos;
/// Program title: caption of library pop-ups and name of the registry key.
ZORV_API extern char NOMBRE_PROGRAMA[16];
/// 1 selects the built-in Russian table instead of the catalogue.
ZORV_API extern int ZORV_Idioma_RUSO;

/// Text n, or "" when the table lacks it (never null).
ZORV_API const char* Zorv_Texto(int n);

// ---- The catalogue -----------------------------------------------------------------------------

ZORV_API int Zorv_NumeroDeIdiomas(int* count);
ZORV_API int Zorv_ObtenerIdiomas(char* names);  ///< 100 bytes per section

/// Limits of the language lists: callers hand over ZORV_MAX_IDIOMAS slots of
/// ZORV_TAM_NOMBRE_IDIOMA bytes. A catalogue with more sections lists (and
/// counts) only the first ZORV_MAX_IDIOMAS; a longer name is cut to 99 bytes
/// at a character boundary.
enum { ZORV_MAX_IDIOMAS = 20, ZORV_TAM_NOMBRE_IDIOMA = 100 };

/// Number of elements of the built-in Russian table, and how many of them
/// carry built-in texts (the rest read "NO DEF").
enum { ZORV_TEXTOS_RUSO = 500, ZORV_TEXTOS_RUSO_DEFINIDOS = 378 };

/// Directory that holds language.ini: the program's directory (that of the
/// executable), unless an override is set. Writes at most size bytes, NUL
/// included; 0 on success, negative when the directory is unknown or does not
/// fit.
ZORV_API int Zorv_DirectorioPrograma(char* directory, size_t size);

/// Built-in Russian text n (0 <= n < ZORV_TEXTOS_RUSO_DEFINIDOS) as
/// Windows-1251 bytes; "NO DEF" outside that range. Never null.
ZORV_API const char* Zorv_TextoRuso(int n);

/// Makes Zorv_DirectorioPrograma report `directory`, for a program that keeps
/// language.ini somewhere else than beside its executable; null or "" goes
/// back to the executable's directory.
ZORV_API void Zorv_FijarDirectorioPrograma(const char* directory);

/// For programs without windows: loads the stored language's section of
/// language.ini into the text table, or section `seccion_por_defecto` when no
/// language is stored or its section cannot be loaded. Shows nothing and
/// stores nothing. Returns the section in use, 0 when none could be loaded
/// (the texts then read "").
ZORV_API int Zorv_CargarIdiomaGuardado(int seccion_por_defecto);

// ---- Choosing and switching the language ----------------------------------------------------------

ZORV_API char** Zorv_AsignarIdioma(void);
ZORV_API int Zorv_SeleccionarIdioma(int* index);
ZORV_API int AceptarIdioma(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
ZORV_API int Salir_de_Instalacion(int panel, int control, int event, void* callbackData, int eventData1,
                                  int eventData2);
ZORV_API int Zorv_Modificar_Idioma_Seleccionado(void);

/// Switches the text table to catalogue section `index` (counted from 1) and
/// stores the index as the chosen language: the steps that every language menu
/// item shares. 1 when the new table is in use; 0 when a message has told the
/// user why not (fonts to be reset, file or section missing, no memory).
ZORV_API int Zorv_CambiarIdioma(int index);

/// The maker's other instrument switches languages by fixed catalogue index:
/// each stores its index as the chosen language, loads that section into the
/// text table at once and asks the user, in that language, to restart.
ZORV_API void PQX7_Selecciona_Idioma_ESP(void);  ///< section 1, Spanish
ZORV_API void PQX7_Selecciona_Idioma_ENG(void);  ///< section 2, English
ZORV_API void PQX7_Selecciona_Idioma_ALE(void);  ///< section 3, German
ZORV_API void PQX7_Selecciona_Idioma_POR(void);  ///< section 4, Portuguese
ZORV_API void PQX7_Selecciona_Idioma_ITA(void);  ///< section 5, Italian

ZORV_END_DECLS

#endif /* ZORV_IDIOMA_H */

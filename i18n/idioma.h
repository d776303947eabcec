// Language catalogue loading, the start-up language dialog and switching.
#pragma once

#include <cstddef>

#include "i18n/text_table.h"

char** Zorv_AsignarIdioma(void);
int Zorv_NumeroDeIdiomas(int* count);
int Zorv_ObtenerIdiomas(char* names);  // 100 bytes per section
int Zorv_SeleccionarIdioma(int* index);
int AceptarIdioma(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Salir_de_Instalacion(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Zorv_Modificar_Idioma_Seleccionado(void);

// Limits of the language lists: callers hand over ZORV_MAX_IDIOMAS slots of
// ZORV_TAM_NOMBRE_IDIOMA bytes. A catalogue with more sections lists (and
// counts) only the first ZORV_MAX_IDIOMAS; a longer name is cut to 99 bytes
// at a character boundary.
enum { ZORV_MAX_IDIOMAS = 20, ZORV_TAM_NOMBRE_IDIOMA = 100 };

// Number of elements of the built-in Russian table, and how many of them
// carry built-in texts (the rest read "NO DEF").
enum { ZORV_TEXTOS_RUSO = 500, ZORV_TEXTOS_RUSO_DEFINIDOS = 378 };

// Switches the text table to catalogue section `index` (counted from 1) and
// stores the index as the chosen language: the steps that every language menu
// item shares. 1 when the new table is in use; 0 when a message has told the
// user why not (fonts to be reset, file or section missing, no memory).
int Zorv_CambiarIdioma(int index);

// Directory that holds language.ini: the program's directory (GetProjectDir),
// unless an override is set. Writes at most size bytes, NUL included; 0 on
// success, negative when the directory is unknown or does not fit.
int Zorv_DirectorioPrograma(char* directory, std::size_t size);

// Built-in Russian text n (0 <= n < ZORV_TEXTOS_RUSO_DEFINIDOS) as
// Windows-1251 bytes; "NO DEF" outside that range. Never null.
const char* Zorv_TextoRuso(int n);

namespace i18n {
// Makes Zorv_DirectorioPrograma report `directory` (tests run the loader on
// catalogues in a temporary directory); null or "" goes back to the program's
// directory.
void set_program_dir_override(const char* directory);
}  // namespace i18n

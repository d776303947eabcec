// The language dialogs and the loading and switching that tell the user what
// failed: the part of the language catalogue that needs the user interface.
// The catalogue itself, with no user interface, is i18n/catalogo.h.
#pragma once

#include "i18n/catalogo.h"

char** Zorv_AsignarIdioma(void);
int Zorv_SeleccionarIdioma(int* index);
int AceptarIdioma(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Salir_de_Instalacion(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Zorv_Modificar_Idioma_Seleccionado(void);

// Switches the text table to catalogue section `index` (counted from 1) and
// stores the index as the chosen language: the steps that every language menu
// item shares. 1 when the new table is in use; 0 when a message has told the
// user why not (fonts to be reset, file or section missing, no memory).
int Zorv_CambiarIdioma(int index);

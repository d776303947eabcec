// Language catalogue loading, the start-up language dialog and switching.
#pragma once

#include "i18n/text_table.h"

char** Zorv_AsignarIdioma(void);
int Zorv_NumeroDeIdiomas(int* count);
int Zorv_ObtenerIdiomas(char* names);  // 100 bytes per section
int Zorv_SeleccionarIdioma(int* index);
int AceptarIdioma(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Salir_de_Instalacion(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Zorv_Modificar_Idioma_Seleccionado(void);

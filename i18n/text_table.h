// The text table and the program title shared by the application and the
// library.
#pragma once

// Element N is text number N of the language catalogue.
extern char** etiqueta;
// Number of elements of etiqueta (texts past the first undefined one are null).
extern int etiqueta_elementos;
// Program title: caption of library pop-ups and name of the registry key.
extern char NOMBRE_PROGRAMA[16];
// 1 selects the built-in Russian table instead of the catalogue.
extern int ZORV_Idioma_RUSO;

// Text n, or "" when the table lacks it (never null).
const char* Zorv_Texto(int n);

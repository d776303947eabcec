// The program title (declared in zorv/idioma.h): the caption of the library's
// pop-ups and the name of the program's settings key. In the base, because
// the settings helpers below the texts name their key with it.
#include "rt/registry_keys.h"
#include "zorv/idioma.h"

char NOMBRE_PROGRAMA[16] = KV9TM_PROGRAM_TITLE;

// Language switching of the maker's instrument library: each operation stores
// its fixed catalogue index as the chosen language, loads that section into
// the text table at once and asks the user, in that language, to restart.
#pragma once

void PQX7_Selecciona_Idioma_ESP(void);  // section 1, Spanish
void PQX7_Selecciona_Idioma_ENG(void);  // section 2, English
void PQX7_Selecciona_Idioma_ALE(void);  // section 3, German
void PQX7_Selecciona_Idioma_POR(void);  // section 4, Portuguese
void PQX7_Selecciona_Idioma_ITA(void);  // section 5, Italian

/* The utilities' public headers, included as C: declarations only C
 * understands, and names with C linkage. */
#include "zorv/basedatos.h"
#include "zorv/claves.h"
#include "zorv/fechas.h"

int util_general_c_headers(void) {
    char texto[8] = "ab  ";
    Zorv_GEN_recortar_texto(texto);
    return (texto[2] != '\0') + (ZORV_BD_NOMBRE_TABLA != 128) + (hdbc < 0) + (Zorv_GEN_Existe_Password() < 0);
}

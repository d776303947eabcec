/* The public headers of the error display and the modem link, included as
 * C: declarations only C understands, and names with C linkage. */
#include "engines/zorv_errores.h"
#include "engines/zorv_modem.h"

int engines_c_headers(void) {
    ZorvAbrirPuerto abrir = 0;
    char fecha[11];
    Zorv_Trae_Fecha_dd_mm_aaaa(fecha);
    return (abrir != 0) + Zorv_Estado_del_Modem() + (fecha[2] != '-') + (fecha[5] != '-') +
           (ZORV_MODEM_RESPUESTA != 208) + ZORV_Loggea_errores_comunicacion;
}

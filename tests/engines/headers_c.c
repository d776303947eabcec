/* The library's public headers, included as C through the umbrella header:
 * declarations only C understands, and names with C linkage. */
#include "zorv/zorv.h"

int engines_c_headers(void) {
    ZorvAbrirPuerto abrir = 0;
    char fecha[11];
    Zorv_Trae_Fecha_dd_mm_aaaa(fecha);
    const ZorvModbusUltima* ultima = Zorv_Modbus_UltimaTransaccion();
    return (abrir != 0) + Zorv_Estado_del_Modem() + (fecha[2] != '-') + (fecha[5] != '-') +
           (ZORV_MODEM_RESPUESTA != 208) + ZORV_Loggea_errores_comunicacion + (ultima == 0) +
           (ZORV_TAM_RESPUESTA != 262) + (etiqueta_elementos < 0) + (ZORV_REG_TEXTO != 400);
}

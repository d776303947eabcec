/* The public headers of the transfer and the dialogs, read by a C compiler. */
#include "zorv/dialogos.h"
#include "zorv/ftp.h"

int util_transfer_c_headers(void);

int util_transfer_c_headers(void) {
    int (*numero)(int, int*, const char*, int, int, int) = Zorv_Seleccionar_Numero_Int_Generico;
    int (*ftp)(int, const char*, const char*) = Zorv_GEN_Enviar1_Recibir0_archivo_FTP_a_ZORV;
    int (*mensaje)(const char*, const char*, const char*, double, int) = Zorv_GEN_Visualiza_mensaje_de_AUTODESTRUCCION;
    return numero != 0 && ftp != 0 && mensaje != 0 && ZORV_NUMERO_CANCELADO == -252222222 && ZORV_PUERTO_TCP_IP == 99
               ? 0
               : 1;
}

/* The reader's public header as C: it must compile without C++. */
#include "zorv/cz2000.h"

int cz2000_header_c_check(void);

int cz2000_header_c_check(void) {
    int (*leer)(int, int, int, int*) = CZ_CZ2000_LeerContador;
    int (*bus)(int, int*, int*) = CZ_CZ2000_LeerBUS;
    return (leer != 0 && bus != 0 && ZORV_CZ2000_MAX_REGISTROS == 400) ? 0 : 1;
}

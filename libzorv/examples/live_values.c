/* live_values: reads a KV9TM's live values through libzorv.
 *
 *   cc live_values.c $(pkg-config --cflags --libs zorv) -o live_values
 *   ./live_values 127.0.0.1 502 [IDENTITY]
 *
 * It connects over Modbus TCP, lets the driver look up the instrument's
 * register base address, and prints voltage, current and active power. */
#include <stdio.h>
#include <stdlib.h>

#include <zorv/zorv.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s IP TCP-PORT [IDENTITY]\n", argv[0]);
        return 2;
    }
    const char* ip = argv[1];
    const int tcp_port = atoi(argv[2]);
    const int identity = argc > 3 ? atoi(argv[3]) : 1;
    if (tcp_port < 1 || tcp_port > 65535 || identity < 1 || identity > 247) {
        fprintf(stderr, "%s: bad TCP port or identity\n", argv[0]);
        return 2;
    }

    /* The TCP link with Modbus TCP framing; speed and framing do not apply. */
    const int port = ZORV_PUERTO_MODBUS_TCP;
    if (Zorv_Abrir_Puerto(port, 9600, 8, 0, 1, (unsigned short)tcp_port, ip) < 0) {
        fprintf(stderr, "%s: cannot connect to %s:%d\n", argv[0], ip, tcp_port);
        return 1;
    }

    float values[3];
    /* A base address of -1 asks the driver to read it from the instrument. */
    const int result = Zorv_KV9TM_LeerDatosInstantaneos(port, (unsigned char)identity, values, -1, "", tcp_port, ip);
    Zorv_Cerrar_Puerto(port);
    if (result != 1) {
        fprintf(stderr, "%s: reading the live values failed (%d)\n", argv[0], result);
        return 1;
    }
    printf("voltage %.2f V\ncurrent %.3f A\npower %.1f W\n", values[0], values[1], values[2]);
    return 0;
}

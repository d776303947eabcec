/* live_values: reads a KV9TM's live values through libzorv.
 *
 *   cc live_values.c $(pkg-config --cflags --libs zorv) -o live_values
 *   ./live_values [-t] 127.0.0.1 502 [IDENTITY]
 *
 * It connects over Modbus TCP, lets the driver look up the instrument's
 * register base address, and prints voltage, current and active power. With
 * -t it prints every frame on standard error, through the library's traffic
 * trace (zorv/traza.h). */
#include <stdio.h>
#include <stdlib.h>

#include <string.h>
#include <zorv/zorv.h>

/* One line per frame: direction, bytes, and a failure's name. */
static void print_frame(void* out, double time, int link, int direction, const unsigned char* bytes, int length,
                        int result) {
    (void)time;
    fprintf((FILE*)out, "%s", direction == ZORV_TRAZA_PETICION ? "TX" : "RX");
    for (int i = 0; i < length; ++i)
        fprintf((FILE*)out, " %02X", bytes[i]);
    if (direction == ZORV_TRAZA_RESPUESTA && result != 1) {
        /* An exception's code follows the function code; on Modbus TCP behind the 6-byte header. */
        const int at = link == ZORV_TRAZA_MODBUS_TCP ? 8 : 2;
        if (result == -3 && length > at) {
            fprintf((FILE*)out, "  %s %02X: %s", Zorv_Modbus_NombreResultado(result), bytes[at],
                    Zorv_Modbus_NombreExcepcion(bytes[at]));
        } else {
            fprintf((FILE*)out, "  %s", Zorv_Modbus_NombreResultado(result));
        }
    }
    fputc('\n', (FILE*)out);
}

int main(int argc, char** argv) {
    const char* name = argv[0];
    if (argc > 1 && strcmp(argv[1], "-t") == 0) {
        Zorv_Modbus_FijarTraza(print_frame, stderr);
        --argc;
        ++argv;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: %s [-t] IP TCP-PORT [IDENTITY]\n", name);
        return 2;
    }
    const char* ip = argv[1];
    const int tcp_port = atoi(argv[2]);
    const int identity = argc > 3 ? atoi(argv[3]) : 1;
    if (tcp_port < 1 || tcp_port > 65535 || identity < 1 || identity > 247) {
        fprintf(stderr, "%s: bad TCP port or identity\n", name);
        return 2;
    }

    /* The TCP link with Modbus TCP framing; speed and framing do not apply. */
    const int port = ZORV_PUERTO_MODBUS_TCP;
    if (Zorv_Abrir_Puerto(port, 9600, 8, 0, 1, (unsigned short)tcp_port, ip) < 0) {
        fprintf(stderr, "%s: cannot connect to %s:%d\n", name, ip, tcp_port);
        return 1;
    }

    float values[3];
    /* A base address of -1 asks the driver to read it from the instrument. */
    const int result = Zorv_KV9TM_LeerDatosInstantaneos(port, (unsigned char)identity, values, -1, "", tcp_port, ip);
    Zorv_Cerrar_Puerto(port);
    if (result != 1) {
        fprintf(stderr, "%s: reading the live values failed (%d)\n", name, result);
        return 1;
    }
    printf("voltage %.2f V\ncurrent %.3f A\npower %.1f W\n", values[0], values[1], values[2]);
    return 0;
}

// The relay client: its connection to the server, the callback that gathers
// each answer, and the relay-client route of the generic engine.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>

#include "base/enlace.h"
#include "base/luz.h"
#include "engines/relay/formato.h"
#include "engines/relay/relay_cliente.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/tcp.h"
#include "rt/tray.h"
#include "ui/ui.h"
#include "zorv/errores.h"
#include "zorv/iconos.h"
#include "zorv/idioma.h"
#include "zorv/relay.h"

int Zorv_handle_tcpip = 0;
int recibida_respuesta_de_servidor = 0;
char rta_del_servidor[300] = {};

namespace {

using zorv::relay::Estado;
using zorv::relay::traza;

constexpr unsigned kEsperaConexionMs = 5000;
constexpr unsigned kEsperaEscrituraMs = 5000;
constexpr unsigned kEsperaLecturaMs = 500;
constexpr double kPausaFinal = 0.2;

// The server the client connected to last, so that it can connect again
// after an answer that never came.
struct Servidor {
    std::array<char, 64> direccion{};
    int puerto = 0;
    int handle = -1;
};
Servidor g_servidor;

// Characters of the answer gathered so far in rta_del_servidor.
std::size_t g_recibidos = 0;
// Set while the engine waits for an answer: only then is one taken.
bool g_esperando = false;
std::array<char, 32> g_telefono{};

using zorv::Luz;
using zorv::luz;

void vaciar_respuesta() {
    std::memset(rta_del_servidor, 0, sizeof rta_del_servidor);
    g_recibidos = 0;
}

void recibir(unsigned handle) {
    if (!g_esperando || recibida_respuesta_de_servidor != -1) {
        // Nobody waits: a late or unasked answer is not kept for the next
        // request.
        std::array<char, 256> basura{};
        const int r = zorv::EnlaceTcp(handle).recibir(basura);
        if (r > 0) {
            const auto t = zorv::relay::para_traza(std::span<const char>(basura.data(), static_cast<std::size_t>(r)));
            traza("CLIENTE %d. Recibidos %d bytes. Datos: %s Hora: %s\n", static_cast<int>(handle), r, t.texto,
                  Dame_la_Hora());
        }
        return;
    }
    // One character is kept for the terminator.
    const std::size_t sitio = sizeof rta_del_servidor - 1 - g_recibidos;
    const int r = zorv::EnlaceTcp(handle).recibir(std::span(rta_del_servidor + g_recibidos, sitio), kEsperaLecturaMs);
    if (r < 0) {
        MessagePopup("TCP/IP", Zorv_Texto(kTextoSinRespuesta));
        traza("CLIENTE %d. Recibir de Servidor. Error: %s Hora: %s\n", static_cast<int>(handle), GetTCPErrorString(r),
              Dame_la_Hora());
        recibida_respuesta_de_servidor = 0;
        return;
    }
    g_recibidos += static_cast<std::size_t>(r);
    const std::span<const char> recibido(rta_del_servidor, g_recibidos);
    const auto t = zorv::relay::para_traza(recibido);
    traza("CLIENTE %d. Recibidos %d bytes. Datos: %s Hora: %s\n", static_cast<int>(handle),
          static_cast<int>(std::strlen(t.texto)), t.texto, Dame_la_Hora());

    std::size_t largo = 0;
    switch (zorv::relay::analizar_respuesta(recibido, largo)) {
        case Estado::Incompleta:
            return;
        case Estado::Mala:
            zorv::EnlaceTcp(handle).vaciar();
            recibida_respuesta_de_servidor = 0;
            return;
        case Estado::Completa:
            // Anything after the answer belongs to no request.
            std::fill(rta_del_servidor + largo, rta_del_servidor + sizeof rta_del_servidor, '\0');
            g_recibidos = largo;
            recibida_respuesta_de_servidor = std::strncmp(rta_del_servidor, "000", 3) == 0 ? 0 : 1;
            return;
    }
}

bool respuesta_decidida(void*) {
    return recibida_respuesta_de_servidor != -1;
}

// The phone text read as the decimal number the request carries: blanks,
// then digits to the end (none: 0, no modem). False for anything else, which
// the server would read as another number or as none (a "+", a dash or a
// blank inside would dial a part of the number, or use the direct line), and
// for a number past the field's 32-bit integer.
bool numero_de_telefono(const char* texto, int& numero) {
    long long v = 0;
    const char* c = texto;
    while (*c == ' ' || *c == '\t')
        ++c;
    for (; *c >= '0' && *c <= '9'; ++c) {
        v = v * 10 + (*c - '0');
        if (v > 2147483647LL) return false;
    }
    if (*c != '\0') return false;
    numero = static_cast<int>(v);
    return true;
}

// After an answer that never came the server may still send it: a new
// connection makes sure it is never read as the answer to a later request.
void conectar_de_nuevo() {
    if (g_servidor.handle < 0 || Zorv_handle_tcpip != g_servidor.handle) return;
    // A copy: connecting stores the address it is given in g_servidor.
    const Servidor servidor = g_servidor;
    Zorv_Cliente_TCPIP_desconectar(Zorv_handle_tcpip);
    Zorv_handle_tcpip = Zorv_Cliente_TCPIP_conectar(servidor.puerto, servidor.direccion.data());
}

int fallo(int puerto, const unsigned char* peticion, int longitud, int velocidad, int mostrar_errores) {
    recibida_respuesta_de_servidor = 0;
    luz(Luz::Fallo);
    if (mostrar_errores != 0) {
        char mensaje[512];
        std::snprintf(mensaje, sizeof mensaje, "%s\n(%i%i%i%s)", Zorv_Texto(kTextoSinRespuesta), puerto,
                      (peticion != nullptr && longitud > 0) ? peticion[0] : 0, velocidad, g_telefono.data());
        Zorv_Visualiza_mensaje_de_error("TCP/IP", mensaje);
    }
    luz(Luz::Reposo);
    vaciar_respuesta();
    return 1;
}

}  // namespace

int Zorv_Cliente_TCPIP_conectar(int puerto, const char* servidor) {
    zorv::EnlaceTcp enlace;
    const int r = (puerto < 1 || puerto > 65535 || servidor == nullptr)
                      ? kTCP_UnableToEstablishConnection
                      : enlace.conectar(static_cast<unsigned>(puerto), servidor, Zorv_Cliente_TCPIP_recibir_de_servidor,
                                        nullptr, kEsperaConexionMs);
    const unsigned handle = enlace.conexion();
    if (r < 0) {
        MessagePopup("TCP/IP", Zorv_Texto(kTextoErrorConexionServidor));
        MessagePopup("Error: ", GetTCPErrorString(r));
        traza("CLIENTE. NO SE HA PODIDO CONECTAR AL SERVIDOR. ERROR: %s Hora: %s\n", GetTCPErrorString(r),
              Dame_la_Hora());
        return -1;
    }
    std::snprintf(g_servidor.direccion.data(), g_servidor.direccion.size(), "%s", servidor);
    g_servidor.puerto = puerto;
    g_servidor.handle = static_cast<int>(handle);
    traza("CLIENTE. CONECTADO AL SERVIDOR. N_CLIENTE = %d  Hora: %s\n", static_cast<int>(handle), Dame_la_Hora());
    return static_cast<int>(handle);
}

int Zorv_Cliente_TCPIP_desconectar(int handle) {
    const int r = DisconnectFromTCPServer(static_cast<unsigned>(handle));
    traza("CLIENTE. DESONECTADO DEL SERVIDOR. N_CLIENTE: %d  Hora: %s\n", handle, Dame_la_Hora());
    return r;
}

int Zorv_Cliente_TCPIP_recibir_de_servidor(unsigned handle, int event, int, void*) {
    switch (event) {
        case TCP_DATAREADY:
            recibir(handle);
            break;
        case TCP_DISCONNECT:
            // The answer will not come: the engine stops waiting at once.
            if (g_esperando && recibida_respuesta_de_servidor == -1) recibida_respuesta_de_servidor = 0;
            MessagePopup("TCP/IP", Zorv_Texto(kTextoServidorDesconectado));
            RemovePopup(1);
            QuitUserInterface(0);
            break;
        default:
            break;
    }
    return 0;
}

int Zorv_Cliente_TCPIP_recibir_de_servidor2(unsigned, int, int, void*) {
    return 0;
}

int Zorv_Abrir_Puerto_TCPIP(void) {
    return 0;
}

int Zorv_Cerrar_Puerto_TCPIP(void) {
    return 0;
}

int zorv_relay_transmitir(int puerto, unsigned char* peticion, int longitud, unsigned char* respuesta, int velocidad,
                          const char* telefono, int mostrar_errores) {
    luz(Luz::Envio);
    std::snprintf(g_telefono.data(), g_telefono.size(), "%s", telefono != nullptr ? telefono : "");
    recibida_respuesta_de_servidor = -1;
    int numero = 0;
    // What the text cannot carry is not sent: a field wider than its digits
    // would shift every later one, a request past 88 bytes would not fit the
    // server's reading.
    if (peticion == nullptr || respuesta == nullptr || longitud < 1 || longitud > ZORV_RELAY_PETICION_MAX ||
        puerto < 0 || puerto > 999 || velocidad < 0 || velocidad > 99999 ||
        !numero_de_telefono(telefono != nullptr ? telefono : "", numero))
        return fallo(puerto, peticion, longitud, velocidad, mostrar_errores);

    // What waits on the connection is dropped without waiting for more.
    zorv::EnlaceTcp enlace(static_cast<unsigned>(Zorv_handle_tcpip), kEsperaEscrituraMs);
    enlace.vaciar();
    vaciar_respuesta();
    std::array<char, 300> texto{};
    const int largo = std::snprintf(texto.data(), texto.size(), "%03d-%05d-%020d-%03d-%s", puerto, velocidad, numero,
                                    longitud, convierte_mensaje_a_texto(peticion, longitud));
    // The request goes with its terminating zero byte: 3n + 36 bytes.
    const int escritos = enlace.escribir(std::span<const char>(texto.data(), static_cast<std::size_t>(largo) + 1));
    traza("CLIENTE: Zorv_TransmitirDatos: %d %s  Hora: %s\n", escritos, texto.data(), Dame_la_Hora());

    if (escritos != largo + 1) {
        recibida_respuesta_de_servidor = 0;
    } else {
        // Over the modem the server may first dial for minutes.
        const double espera = numero != 0 ? ZORV_RELAY_ESPERA_MAXIMA_MODEM : ZORV_RELAY_ESPERA_MAXIMA;
        g_esperando = true;
        rt::ui_process_events_until(Timer() + espera, respuesta_decidida, nullptr);
        g_esperando = false;
        if (recibida_respuesta_de_servidor == -1) {
            recibida_respuesta_de_servidor = 0;
            conectar_de_nuevo();
        }
    }
    if (recibida_respuesta_de_servidor != 1) return fallo(puerto, peticion, longitud, velocidad, mostrar_errores);

    luz(Luz::Espera);
    const std::size_t bytes = std::strlen(rta_del_servidor) / 3;
    std::memcpy(respuesta, texto_a_mensaje(rta_del_servidor), bytes);
    vaciar_respuesta();
    Delay(kPausaFinal);
    luz(Luz::Exito);
    return 0;
}

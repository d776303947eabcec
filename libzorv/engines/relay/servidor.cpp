// The relay server: gathers each client's request from the stream, carries
// it out on the server's own line through the generic engine and sends the
// answer back as text.
//
// Outside input is read strictly: a request that breaks the format, or that
// does not come whole within kEsperaPeticion of its first character, gets
// the failure answer without reaching the line. Clients are served one
// transaction at a time in the order their requests came whole; a request
// that comes whole while a transaction runs (the waits of a modem dial or of
// a pop-up let events in) waits in a queue, never in a nested transaction.
// A client has at most one request in the queue: what it sends meanwhile
// waits for that answer and then queues behind the others, so that every
// client is served within one transaction plus the queue ahead of it.
//
// Places are bounded (kMaxClientes): a newcomer takes the place of the
// client quiet the longest, and a client that asks for nothing for
// kInactividad is disconnected, so that idle or slow connections never lock
// working clients out.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "engines/relay/formato.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/tcp.h"
#include "ui/ui.h"
#include "zorv/errores.h"
#include "zorv/generico.h"
#include "zorv/idioma.h"
#include "zorv/relay.h"

pthread_mutex_t* Zorv_Lock = nullptr;
int datos_read = 0;
int datos_write = 0;
char* p = nullptr;

namespace {

using zorv::relay::Estado;
using zorv::relay::kRecepcion;
using zorv::relay::Peticion;
using zorv::relay::traza;

// The clients served at once. The TCP library holds 64 connections; the
// ones left over are for the embedding program's own connections and for a
// newcomer, which the library must be able to take in for it to make room
// here (below).
constexpr std::size_t kMaxClientes = 56;
constexpr unsigned kEsperaLecturaMs = 500;
constexpr unsigned kEsperaEscrituraMs = 7500;
// A request comes whole within this time of its first character, or it gets
// the failure answer.
constexpr double kEsperaPeticion = 3.0;
// A client that has asked for nothing this long (counted from its last whole
// request, or from its connection) is disconnected: it holds a place that a
// working client may need, and its peer may be long gone.
constexpr double kInactividad = 600.0;
// Rounding of the virtual clock's sums.
constexpr double kHolgura = 1e-6;

struct Cliente {
    unsigned handle = 0;  // 0: free slot
    std::array<char, kRecepcion> recibido{};
    std::size_t lleno = 0;
    double inicio = 0.0;       // when the request's first character came
    double actividad = 0.0;    // its connection or its last whole request
    bool saltar_cero = false;  // the last request came without its zero byte
    bool en_cola = false;      // whole, waiting for its transaction
    Peticion peticion;
};

std::array<Cliente, kMaxClientes> g_clientes;
// Clients with a whole request, in the order they came whole.
std::array<unsigned, kMaxClientes> g_cola{};
std::size_t g_en_cola = 0;
bool g_en_transaccion = false;
bool g_aviso_en_pantalla = false;

std::array<unsigned char, 300> g_respuesta{};
std::array<char, 32> g_telefono{};

// The timer that gives the failure answer to requests that stopped coming:
// on a panel that is never shown.
int g_panel = 0;
int g_temporizador = 0;

ZorvPermitirCliente g_permitir = nullptr;
// The port the server listens on; 0: none.
int g_puerto = 0;

bool permitido(unsigned handle) {
    if (g_permitir == nullptr) return true;
    char direccion[64] = "";
    return GetTCPPeerAddr(handle, direccion, sizeof direccion) == 0 && g_permitir(direccion) != 0;
}

Cliente* buscar(unsigned handle) {
    for (Cliente& c : g_clientes)
        if (c.handle == handle && handle != 0) return &c;
    return nullptr;
}

Cliente* alta(unsigned handle) {
    if (Cliente* c = buscar(handle)) return c;
    for (Cliente& c : g_clientes) {
        if (c.handle != 0) continue;
        c = Cliente{};
        c.handle = handle;
        c.actividad = Timer();
        return &c;
    }
    return nullptr;
}

// The client that has asked for nothing the longest, among those whose
// request does not wait for the line; null when all of them wait.
Cliente* mas_callado() {
    Cliente* callado = nullptr;
    for (Cliente& c : g_clientes)
        if (c.handle != 0 && !c.en_cola && (callado == nullptr || c.actividad < callado->actividad)) callado = &c;
    return callado;
}

void quitar_de_la_cola(unsigned handle) {
    const auto fin = std::remove(g_cola.begin(), g_cola.begin() + static_cast<std::ptrdiff_t>(g_en_cola), handle);
    g_en_cola = static_cast<std::size_t>(fin - g_cola.begin());
}

void baja(unsigned handle) {
    quitar_de_la_cola(handle);
    if (Cliente* c = buscar(handle)) *c = Cliente{};
    DisconnectTCPClient(handle);
}

// A newcomer always gets a place: when all are taken, the client quiet the
// longest gives its own up, so that idle or slow connections cannot lock
// working clients out. Only when every client waits for the line is the
// newcomer refused.
Cliente* admitir(unsigned handle) {
    if (Cliente* c = alta(handle)) return c;
    Cliente* callado = mas_callado();
    if (callado == nullptr) return nullptr;
    traza("SERVIDOR %d. CLIENTE INACTIVO, DESCONECTADO PARA DAR SITIO AL CLIENTE %d. Hora: %s\n",
          static_cast<int>(callado->handle), static_cast<int>(handle), Dame_la_Hora());
    baja(callado->handle);
    return alta(handle);
}

// The notices of clients coming and going close by themselves; while one is
// up the next ones are not shown, so that a client that connects over and
// over cannot pile up pop-ups (each one waits inside the one before).
void aviso(int texto) {
    if (g_aviso_en_pantalla) return;
    g_aviso_en_pantalla = true;
    Zorv_Visualiza_mensaje_de_error("TCP/IP", Zorv_Texto(texto));
    g_aviso_en_pantalla = false;
}

// Drops what waits on the connection without waiting for more.
void descartar_pendiente(unsigned handle) {
    std::array<char, 256> basura{};
    for (int i = 0; i < 64 && rt::tcp_pending(handle) > 0; ++i)
        if (ServerTCPRead(handle, basura.data(), basura.size(), 0) <= 0) break;
}

// Sends the answer text of the first largo bytes of g_respuesta. A client
// that does not take it within the write's time-out is disconnected: the
// stream could not carry a later answer whole.
void enviar(unsigned handle, int largo) {
    p = convierte_mensaje_a_texto(g_respuesta.data(), largo);
    const int longitud = static_cast<int>(std::strlen(p));
    traza("SERVIDOR %d. Se van a enviar al CLIENTE %d bytes. Hora: %s\n", static_cast<int>(handle), longitud,
          Dame_la_Hora());
    datos_write = ServerTCPWrite(handle, p, static_cast<std::size_t>(longitud), kEsperaEscrituraMs);
    traza("SERVIDOR %d. Se han enviado al CLIENTE %d DATOS: %s Longitud: %d Hora: %s\n", static_cast<int>(handle),
          datos_write, p, longitud, Dame_la_Hora());
    if (datos_write != longitud && buscar(handle) != nullptr) baja(handle);
}

void responder_fallo(Cliente& c) {
    const unsigned handle = c.handle;
    c.lleno = 0;
    c.saltar_cero = false;
    descartar_pendiente(handle);
    g_respuesta.fill(0);
    enviar(handle, 5);
}

void armar_revision();

void evaluar(Cliente& c);

void recibir(unsigned handle);

// No event comes in while the line is busy: what the other clients sent
// meanwhile is taken now, so that their whole requests join the queue.
void tomar_lo_que_espera(unsigned excepto) {
    for (const Cliente& otro : g_clientes) {
        const unsigned h = otro.handle;
        if (h != 0 && h != excepto && !otro.en_cola && rt::tcp_pending(h) > 0) recibir(h);
    }
}

// Carries out the request of client c, already whole and first in the queue.
void atender(unsigned handle) {
    Cliente* c = buscar(handle);
    if (c == nullptr || !c->en_cola) return;
    const Peticion pet = c->peticion;
    // The request's digits as a text of their own, for the conversion.
    std::array<char, kRecepcion + 1> digitos{};
    const std::size_t n_digitos = 3 * static_cast<std::size_t>(pet.n);
    std::copy_n(c->recibido.begin() + zorv::relay::kCabecera, n_digitos, digitos.begin());

    g_respuesta.fill(0);
    g_telefono.fill('\0');
    if (pet.telefono != 0) std::snprintf(g_telefono.data(), g_telefono.size(), "%d", pet.telefono);
    char sin_ip[] = "";
    if (Zorv_Lock != nullptr) pthread_mutex_lock(Zorv_Lock);
    const int resultado = Zorv_TransmitirDatos(pet.puerto, texto_a_mensaje(digitos.data()), pet.n, g_respuesta.data(),
                                               pet.velocidad, g_telefono.data(), 0, 0, sin_ip, 0);
    if (Zorv_Lock != nullptr) pthread_mutex_unlock(Zorv_Lock);

    if (resultado != 0) std::fill_n(g_respuesta.begin(), 3, 0);
    int largo = g_respuesta[2] + 5;
    // An answer longer than the client can take would come cut and leave its
    // tail to be read as the next answer: it goes as a failure.
    if (largo > zorv::relay::kRespuestaMaxima) {
        std::fill_n(g_respuesta.begin(), 5, 0);
        largo = 5;
    }
    // The client may have gone while the line was busy.
    if (buscar(handle) == nullptr) return;
    enviar(handle, largo);

    c = buscar(handle);
    if (c == nullptr) return;
    // What came after the request (a client that did not wait for its
    // answer) is the start of the next one, which queues behind what the
    // others sent meanwhile.
    if (c->lleno > pet.longitud) {
        tomar_lo_que_espera(handle);
        c = buscar(handle);
        if (c == nullptr) return;
    }
    c->en_cola = false;
    const std::size_t resto = c->lleno - pet.longitud;
    std::copy_n(c->recibido.begin() + static_cast<std::ptrdiff_t>(pet.longitud), resto, c->recibido.begin());
    c->lleno = resto;
    c->saltar_cero = pet.longitud == zorv::relay::kCabecera + n_digitos;
    c->inicio = Timer();
    c->actividad = Timer();
    if (resto > 0) evaluar(*c);
}

void atender_cola() {
    if (g_en_transaccion) return;
    g_en_transaccion = true;
    while (g_en_cola > 0) {
        const unsigned handle = g_cola[0];
        std::copy(g_cola.begin() + 1, g_cola.begin() + static_cast<std::ptrdiff_t>(g_en_cola), g_cola.begin());
        --g_en_cola;
        atender(handle);
    }
    g_en_transaccion = false;
}

void evaluar(Cliente& c) {
    if (c.saltar_cero && c.lleno > 0 && c.recibido[0] == '\0') {
        std::copy(c.recibido.begin() + 1, c.recibido.begin() + static_cast<std::ptrdiff_t>(c.lleno),
                  c.recibido.begin());
        --c.lleno;
    }
    if (c.lleno > 0) c.saltar_cero = false;
    if (c.lleno == 0) return;
    switch (zorv::relay::analizar_peticion(std::span<const char>(c.recibido.data(), c.lleno), c.peticion)) {
        case Estado::Incompleta:
            armar_revision();
            return;
        case Estado::Mala:
            responder_fallo(c);
            return;
        case Estado::Completa:
            c.actividad = Timer();
            c.en_cola = true;
            g_cola[g_en_cola++] = c.handle;
            atender_cola();
            return;
    }
}

void recibir(unsigned handle) {
    Cliente* c = alta(handle);
    if (c == nullptr) {
        baja(handle);
        return;
    }
    if (c->lleno == c->recibido.size()) {
        // A client that sends on while its request waits for the line, past
        // what one request takes: the excess is dropped, so that the event
        // does not come back at once for ever.
        std::array<char, kRecepcion> basura{};
        ServerTCPRead(handle, basura.data(), basura.size(), 0);
        return;
    }
    const bool vacio = c->lleno == 0;
    datos_read = ServerTCPRead(handle, c->recibido.data() + c->lleno, c->recibido.size() - c->lleno, kEsperaLecturaMs);
    traza("SERVIDOR %d: Recibido del CLIENTE. Error: %s Hora: %s\n", static_cast<int>(handle),
          GetTCPErrorString(std::min(datos_read, 0)), Dame_la_Hora());
    // Nothing read: no answer.
    if (datos_read <= 0) return;
    c->lleno += static_cast<std::size_t>(datos_read);
    if (vacio) c->inicio = Timer();
    const auto t = zorv::relay::para_traza(std::span<const char>(c->recibido.data(), c->lleno));
    traza("SERVIDOR %d: Recibidos: %d Mensaje: %s Hora: %s\n", static_cast<int>(handle), datos_read, t.texto,
          Dame_la_Hora());
    // While its request waits, what follows is kept for after its answer.
    if (!c->en_cola) evaluar(*c);
}

// When the next client is due for a check: the bound of a request that
// stopped coming, or its idle time. Negative: none is.
double proxima_revision() {
    double proxima = -1.0;
    for (const Cliente& c : g_clientes) {
        if (c.handle == 0 || c.en_cola) continue;
        const double limite =
            c.lleno > 0 ? std::min(c.inicio + kEsperaPeticion, c.actividad + kInactividad) : c.actividad + kInactividad;
        if (proxima < 0.0 || limite < proxima) proxima = limite;
    }
    return proxima;
}

int revisar(int, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    const double ahora = Timer() + kHolgura;
    for (Cliente& c : g_clientes) {
        if (c.handle == 0 || c.en_cola) continue;
        if (c.lleno > 0 && ahora - c.inicio >= kEsperaPeticion) {
            responder_fallo(c);
        } else if (ahora - c.actividad >= kInactividad) {
            traza("SERVIDOR %d. CLIENTE INACTIVO, DESCONECTADO. Hora: %s\n", static_cast<int>(c.handle),
                  Dame_la_Hora());
            baja(c.handle);
        }
    }
    armar_revision();
    return 0;
}

// The check timer ticks when the next client is due, and not at all while
// none is connected: the loop sleeps until something happens.
void armar_revision() {
    int visible = 0;
    if (g_panel <= 0 || GetPanelAttribute(g_panel, ATTR_PANEL_VISIBLE, &visible) < 0) {
        g_panel = NewPanel(0, "", 0, 0, 100, 100);
        if (g_panel <= 0) return;
        g_temporizador = NewCtrl(g_panel, CTRL_TIMER, "", 0, 0);
        SetCtrlAttribute(g_panel, g_temporizador, ATTR_CALLBACK_FUNCTION_POINTER, revisar);
        SetCtrlAttribute(g_panel, g_temporizador, ATTR_ENABLED, 0);
    }
    const double proxima = proxima_revision();
    if (proxima < 0.0) {
        SetCtrlAttribute(g_panel, g_temporizador, ATTR_ENABLED, 0);
        return;
    }
    SetCtrlAttribute(g_panel, g_temporizador, ATTR_INTERVAL, std::max(proxima - Timer(), 0.001));
    SetCtrlAttribute(g_panel, g_temporizador, ATTR_ENABLED, 1);
    ResetTimer(g_panel, g_temporizador);
}

}  // namespace

void Zorv_Servidor_TCPIP_permitir_clientes(ZorvPermitirCliente permitir) {
    g_permitir = permitir;
}

int Zorv_Servidor_TCPIP_direccion(const char* direccion) {
    if (direccion == nullptr || direccion[0] == '\0') {
        rt::tcp_set_server_bind_address(nullptr);
        return 0;
    }
    in_addr a{};
    if (::inet_pton(AF_INET, direccion, &a) != 1) return -1;
    rt::tcp_set_server_bind_address(direccion);
    return 0;
}

int Zorv_Servidor_TCPIP_conectar(int puerto) {
    const int r = (puerto < 0 || puerto > 65535) ? kTCP_UnableToRegisterService
                                                 : RegisterTCPServer(static_cast<unsigned>(puerto),
                                                                     Zorv_Servidor_TCPIP_recibir_de_cliente, nullptr);
    if (r < 0) {
        Zorv_Visualiza_mensaje_de_error("TCP/IP", Zorv_Texto(kTextoErrorRegistroServidor));
        return -1;
    }
    g_puerto = static_cast<int>(rt::tcp_last_server_port());
    traza("SERVIDOR CONECTADO. Hora: %s\n", Dame_la_Hora());
    return 0;
}

int Zorv_Servidor_TCPIP_puerto(void) {
    return g_puerto;
}

int Zorv_Servidor_TCPIP_desconectar(int puerto) {
    const int r = UnregisterTCPServer(static_cast<unsigned>(puerto));
    if (r == 0 && puerto == g_puerto) g_puerto = 0;
    // The library closed the port's clients without events: their slots go.
    for (Cliente& c : g_clientes) {
        if (c.handle != 0 && rt::tcp_pending(c.handle) == kTCP_InvalidHandle) {
            quitar_de_la_cola(c.handle);
            c = Cliente{};
        }
    }
    traza("SERVIDOR DESCONECTADO. Hora: %s\n", Dame_la_Hora());
    return r;
}

int Zorv_Servidor_TCPIP_recibir_de_cliente(unsigned handle, int event, int error, void*) {
    switch (event) {
        case TCP_CONNECT:
            if (!permitido(handle) || admitir(handle) == nullptr) {
                DisconnectTCPClient(handle);
                break;
            }
            armar_revision();
            aviso(kTextoClienteConectado);
            break;
        case TCP_DISCONNECT:
            baja(handle);
            aviso(kTextoClienteDesconectado);
            break;
        case TCP_DATAREADY:
            recibir(handle);
            break;
        default:
            traza("SERVIDOR %d: Recibido del CLIENTE. Error: %s Hora: %s\n", static_cast<int>(handle),
                  GetTCPErrorString(error), Dame_la_Hora());
            break;
    }
    return 0;
}

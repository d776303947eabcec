// Modbus master transaction engine: one request, one reply, over a serial
// COM port (RTU), RTU frames carried over TCP, or Modbus TCP.
//
// Nothing here allocates: the outgoing frame and the TCP reply are assembled
// in fixed arrays on the stack, the serial reply is read straight into the
// caller's buffer, and every count taken from the wire is clamped to the
// reply buffer before it sizes a read or a copy.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "base/crc16.h"
#include "base/enlace.h"
#include "base/luz.h"
#include "comm/modbus_internal.h"
#include "comm/traza.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/tcp.h"
#include "zorv/traza.h"

namespace {

// Whether the transaction in progress reached the wait for its reply, for the
// record of the last transaction.
bool g_respuesta_esperada = false;

void esperando_respuesta() {
    g_respuesta_esperada = true;
    zorv::luz(zorv::Luz::Espera);
}

using zorv::detail::pausa;

constexpr double kTimeoutCabecera = 2.0;  // header and rest of a reply
constexpr double kTimeoutFuncion1 = 5.0;  // function 1 reads, and the port after writing
constexpr int kTcpPuertoModbus = 502;
constexpr int kMbap = 6;
constexpr int kCabeceraRtu = 3;  // address, function, byte count (or first field)
constexpr int kCrc = 2;

// In the order of the trace's links (zorv/traza.h).
enum class Enlace {
    Serie = ZORV_TRAZA_SERIE,
    RtuSobreTcp = ZORV_TRAZA_RTU_SOBRE_TCP,
    ModbusTcp = ZORV_TRAZA_MODBUS_TCP
};

struct Transaccion {
    Enlace enlace;
    int port;
    int tcpPort;
    const char* ip;
    bool informar;
};

std::array<char, 256> ultimo_mensaje{};
zorv::TituloError ultimo_titulo{};

Enlace enlace_de(int port, int tcpPort) {
    if (!zorv_es_tcp(port)) return Enlace::Serie;
    if (tcpPort == kTcpPuertoModbus || port == kZorvPuertoModbusTCP) return Enlace::ModbusTcp;
    return Enlace::RtuSobreTcp;
}

// The message says what failed and where: serial port number, or the IP
// address and TCP port. Callers act on the result only; the message is kept
// for whoever wants to show or log it.
void componer_informe(const Transaccion& t, int codigo) {
    // An exception reply reads as the plain error text.
    const int texto = codigo == -2 ? kTextoErrorCrc : (codigo == -3 ? kTextoError : kTextoSinRespuesta);
    const bool serie = t.enlace == Enlace::Serie;
    const char* lugar = serie ? "" : t.ip;
    const int numero = serie ? t.port : t.tcpPort;
    if (t.enlace == Enlace::ModbusTcp && codigo == -3) {
        std::snprintf(ultimo_mensaje.data(), ultimo_mensaje.size(), "%s(%s:%i)", Zorv_Texto(texto), lugar, numero);
    } else {
        std::snprintf(ultimo_mensaje.data(), ultimo_mensaje.size(), "%s\n(%s:%i)", Zorv_Texto(texto), lugar, numero);
    }
    ultimo_titulo = zorv::titulo_de_error();
}

int fallar(const Transaccion& t, int codigo) {
    zorv::detail::secuencia_fallo();
    if (t.informar) componer_informe(t, codigo);
    return codigo;
}

// Bytes a reply still owes after its first three, CRC included, decided by
// the reply's function code. Caller-supplied lengths (functions 14 and 20)
// are clamped so that the whole reply fits kZorvMaxReply.
int bytes_tras_cabecera(std::span<const unsigned char, kCabeceraRtu> cabecera, int expectedLength) {
    constexpr int kMaximo = kZorvMaxReply - kCabeceraRtu;
    const unsigned char funcion = cabecera[1];
    long resto;
    if (funcion & 0x80) {
        resto = kCrc;
    } else {
        switch (funcion) {
            case 14:
                resto = static_cast<long>(expectedLength) - 3;
                break;
            case 5:
            case 6:
            case 16:
                resto = 5;
                break;
            case 20:
                resto = static_cast<long>(expectedLength) + 4;
                break;
            default:
                resto = cabecera[2] + kCrc;
                break;
        }
    }
    return static_cast<int>(std::clamp<long>(resto, 0, kMaximo));
}

// ---- Serial RTU ---------------------------------------------------------------------------------

std::span<unsigned char> bytes(unsigned char* inicio, int cuantos) {
    return {inicio, static_cast<std::size_t>(std::max(cuantos, 0))};
}

int transaccion_serie(const Transaccion& t, unsigned char* request, int length, unsigned char* reply,
                      int expectedLength) {
    zorv::EnlaceSerie enlace(t.port);
    zorv::detail::reabrir_enlace_caido(t.port);
    Zorv_CalculoCRC_2(request, length);
    enlace.vaciar();
    enlace.fijar_espera(kTimeoutCabecera);

    zorv::luz(zorv::Luz::Envio);
    const int trama = length + kCrc;
    bool fallido = false;
    int recibidos = 0;
    const int escritos = enlace.escribir(bytes(request, trama));
    const bool entera = escritos >= trama;
    zorv::detail::traza_peticion(std::span(request, static_cast<std::size_t>(trama)), entera);
    if (!entera) {
        zorv::detail::secuencia_fallo();
        fallido = true;
    } else {
        enlace.fijar_espera(kTimeoutFuncion1);
        if (request[1] != 1) enlace.fijar_espera(kTimeoutCabecera);
        // A reply whose first three bytes did not all come carries no usable
        // count, also for function 1: its third byte would be stale.
        recibidos = enlace.leer(bytes(reply, kCabeceraRtu));
        zorv::detail::traza_recibido(std::span(reply, static_cast<std::size_t>(recibidos)));
        if (recibidos < kCabeceraRtu) {
            enlace.vaciar();
            enlace.fijar_espera(kTimeoutCabecera);
            zorv::detail::secuencia_fallo();
            fallido = true;
        } else {
            // Function 1 answers with a byte count whatever its third byte
            // is; an exception to it is caught below by its function code.
            std::span<const unsigned char, kCabeceraRtu> cabecera(reply, kCabeceraRtu);
            const int resto = request[1] == 1 ? cabecera[2] + kCrc : bytes_tras_cabecera(cabecera, expectedLength);
            esperando_respuesta();
            recibidos = kCabeceraRtu + enlace.leer(bytes(reply + kCabeceraRtu, resto));
            zorv::detail::traza_recibido(std::span(reply, static_cast<std::size_t>(recibidos)));
        }
    }
    if (fallido) return fallar(t, -1);
    if (reply[1] & 0x80) return fallar(t, -3);
    // Run over the whole frame, a correct CRC leaves two zero bytes.
    Zorv_CalculoCRC_2(reply, recibidos);
    if (reply[recibidos] != 0 || reply[recibidos + 1] != 0) return fallar(t, -2);
    Delay(pausa());
    zorv::luz(zorv::Luz::Exito);
    return 1;
}

// ---- TCP ----------------------------------------------------------------------------------------

// Length the reply stream must reach, judged from what has come so far: the
// reply's function code decides, as on the serial line. The Modbus TCP
// header's own length field is not trusted for this.
int longitud_necesaria(Enlace enlace, std::span<const unsigned char> flujo, int expectedLength) {
    const int inicio = enlace == Enlace::ModbusTcp ? kMbap : 0;
    const int crc = enlace == Enlace::ModbusTcp ? 0 : kCrc;
    if (static_cast<int>(flujo.size()) < inicio + kCabeceraRtu) return inicio + kCabeceraRtu;
    std::span<const unsigned char, kCabeceraRtu> cabecera(flujo.data() + inicio, kCabeceraRtu);
    return inicio + std::max(kCabeceraRtu, kCabeceraRtu + bytes_tras_cabecera(cabecera, expectedLength) - kCrc + crc);
}

// Drops what the connection received before this request went out: the reply
// to an earlier request that came after its wait had given up. Taken as this
// request's reply, it would leave every later reply one request behind. A
// peer that never stops sending is not followed for ever.
void descartar_pendiente() {
    zorv::EnlaceTcp(TCP_handle).vaciar();
    TCP_Rx_Status = 0;
    TCP_Bytes_Rx = 0;
}

// Modbus TCP: drops the frames at the head of the stream whose transaction
// identifier is not the one sent (late replies to earlier requests), by their
// header's length. Of a dropped frame not yet complete, saltar counts the
// bytes still to come. A length no Modbus frame has gives nothing to skip by:
// what came is dropped whole.
void descartar_ajenas(std::span<unsigned char> flujo, int& n, int& saltar, unsigned transaccion) {
    while (n >= kMbap) {
        const unsigned id = (unsigned{flujo[0]} << 8) | flujo[1];
        if (id == transaccion) return;
        const int resto = (flujo[4] << 8) | flujo[5];
        const int trama = resto >= 2 && resto <= kZorvMaxRequest ? kMbap + resto : n;
        if (trama > n) {
            saltar = trama - n;
            n = 0;
            return;
        }
        std::memmove(flujo.data(), flujo.data() + trama, static_cast<std::size_t>(n - trama));
        n -= trama;
    }
}

int transaccion_tcp(const Transaccion& t, const unsigned char* request, int length, unsigned char* reply,
                    int expectedLength) {
    zorv::luz(zorv::Luz::Envio);
    descartar_pendiente();
    // Only now can a peer's close be told from a reply still unread. A
    // connection made again starts the transaction identifiers again, so
    // this comes before the frame takes its identifier.
    zorv::detail::reabrir_enlace_caido(t.port);

    std::array<unsigned char, kMbap + kZorvMaxRequest + kCrc> trama{};
    int largo;
    const unsigned transaccion = static_cast<unsigned>(Contador_TCP) & 0xFFFFu;
    if (t.enlace == Enlace::ModbusTcp) {
        ++Contador_TCP;
        trama[0] = static_cast<unsigned char>(transaccion >> 8);
        trama[1] = static_cast<unsigned char>(transaccion);
        trama[2] = 0;
        trama[3] = 0;
        trama[4] = static_cast<unsigned char>(length >> 8);
        trama[5] = static_cast<unsigned char>(length);
        std::memcpy(trama.data() + kMbap, request, static_cast<std::size_t>(length));
        largo = length + kMbap;
    } else {
        std::memcpy(trama.data(), request, static_cast<std::size_t>(length));
        Zorv_CalculoCRC_2(trama.data(), length);
        largo = length + kCrc;
    }

    zorv::EnlaceTcp enlace(TCP_handle);
    const int escritos = enlace.escribir(bytes(trama.data(), largo));
    zorv::detail::traza_peticion(std::span(trama.data(), static_cast<std::size_t>(largo)), escritos >= largo);
    if (t.enlace == Enlace::ModbusTcp) Delay(pausa());
    if (escritos < largo) return fallar(t, -1);

    esperando_respuesta();
    // The reply stream, header included on Modbus TCP. A reply that the
    // library hands over in several chunks is joined until its function code
    // says it is complete; bytes that would not fit the reply buffer are cut.
    // On Modbus TCP, frames of other transactions are dropped and the wait
    // goes on to the same deadline.
    const int inicio = t.enlace == Enlace::ModbusTcp ? kMbap : 0;
    std::array<unsigned char, kMbap + kZorvMaxReply> flujo{};
    const int capacidad = inicio + kZorvMaxReply;
    int n = 0;
    int saltar = 0;
    const double fin = Timer() + zorv::detail::kCiclosModbus * zorv::detail::kCicloTCP;
    int resultado;
    for (;;) {
        resultado = zorv::detail::esperar_estado_tcp(fin);
        if (resultado != 1) break;
        const int trozo = std::clamp(TCP_Bytes_Rx, 0, static_cast<int>(sizeof TCP_Buffer_Rx));
        const int omitidos = std::min(saltar, trozo);
        saltar -= omitidos;
        const int copia = std::min(trozo - omitidos, capacidad - n);
        std::memcpy(flujo.data() + n, TCP_Buffer_Rx + omitidos, static_cast<std::size_t>(copia));
        n += copia;
        if (t.enlace == Enlace::ModbusTcp) descartar_ajenas(flujo, n, saltar, transaccion);
        zorv::detail::traza_recibido(std::span(flujo.data(), static_cast<std::size_t>(n)));
        if (n == capacidad ||
            n >= longitud_necesaria(t.enlace, std::span(flujo.data(), static_cast<std::size_t>(n)), expectedLength)) {
            break;
        }
        // More of the reply is owed: wait for the next chunk.
        TCP_Rx_Status = 0;
    }
    const int respuesta = std::max(0, n - inicio);
    if (resultado == -4 && n > 0) {
        // Part of a reply came and the rest never did.
        return fallar(t, respuesta < kCabeceraRtu ? -1 : -2);
    }
    if (resultado != 1) return fallar(t, resultado);
    std::memcpy(reply, flujo.data() + inicio, static_cast<std::size_t>(respuesta));
    if (reply[1] & 0x80) return fallar(t, -3);
    // An RTU frame crossed a serial line before a gateway put it on TCP, and
    // a transparent gateway passes a damaged one on: checked as on the line.
    if (t.enlace != Enlace::ModbusTcp &&
        zorv::crc16_modbus(std::span<const unsigned char>(reply, static_cast<std::size_t>(respuesta))) != 0) {
        return fallar(t, -2);
    }
    Delay(pausa());
    zorv::luz(zorv::Luz::Exito);
    return 1;
}

}  // namespace

namespace zorv::detail {

namespace {
double pausa_actual = 0.15;
}  // namespace

double pausa() {
    return pausa_actual;
}

int esperar_estado_tcp(double fin) {
    // Each cycle sleeps on the sockets for at most kCicloTCP and wakes as soon
    // as an event was dispatched; the status is checked after every wake.
    for (;;) {
        const double queda = fin - Timer();
        if (queda <= 0) return -4;
        rt::tcp_wait_events(std::min(queda, kCicloTCP));
        if (Timer() >= fin) return -4;
        const int estado = TCP_Rx_Status;
        if (estado == 0) continue;
        if (estado == 2) return -5;
        return estado < 0 ? estado : 1;
    }
}

}  // namespace zorv::detail

namespace {

ZorvModbusUltima ultima{};

int transmitir(int port, unsigned char* request, int length, unsigned char* reply, int expectedLength, int report,
               int tcpPort, const char* ip) {
    zorv::luz(zorv::Luz::Reposo);
    const Transaccion t{enlace_de(port, tcpPort), port, tcpPort, ip != nullptr ? ip : "", report == 1};
    if (t.enlace != Enlace::Serie && t.ip[0] == '\0') return -3;
    if (request == nullptr || reply == nullptr || length < 2 || length > kZorvMaxRequest) return fallar(t, -1);
    if (t.enlace == Enlace::Serie) return transaccion_serie(t, request, length, reply, expectedLength);
    return transaccion_tcp(t, request, length, reply, expectedLength);
}

}  // namespace

int Zorv_Transmitir_Modbus(int port, unsigned char* request, int length, unsigned char* reply, int expectedLength,
                           int report, const char* /*telephone*/, int tcpPort, const char* ip) {
    // Callers above pass on only 1 or -1; diagnosis tools read the engine's
    // own code and the instrument's exception code from this record.
    ZorvModbusUltima u{};
    u.numero = ultima.numero + 1;
    u.longitud = std::clamp(length, 0, static_cast<int>(sizeof u.peticion));
    if (request != nullptr) std::memcpy(u.peticion, request, static_cast<std::size_t>(u.longitud));
    g_respuesta_esperada = false;
    zorv::detail::traza_inicio(static_cast<int>(enlace_de(port, tcpPort)));
    u.resultado = transmitir(port, request, length, reply, expectedLength, report, tcpPort, ip);
    zorv::detail::traza_fin(u.resultado);
    u.respuesta_esperada = g_respuesta_esperada ? 1 : 0;
    const bool recibida = !zorv_es_tcp(port) || (ip != nullptr && ip[0] != '\0');
    u.excepcion = (u.resultado == -3 && recibida && reply != nullptr && (reply[1] & 0x80) != 0) ? reply[2] : -1;
    ultima = u;
    return u.resultado;
}

void Zorv_Modbus_FijarPausa(double segundos) {
    // An endless pause would hang every transaction, so only finite values
    // are taken.
    if (std::isfinite(segundos) && segundos >= 0.0) zorv::detail::pausa_actual = segundos;
}

double Zorv_Modbus_Pausa(void) {
    return zorv::detail::pausa();
}

const ZorvModbusUltima* Zorv_Modbus_UltimaTransaccion(void) {
    return &ultima;
}

void Zorv_CalculoCRC_2(unsigned char* buffer, int length) {
    zorv::crc16_modbus_anexar(buffer, length);
}

const char* Zorv_Modbus_UltimoMensaje(void) {
    return ultimo_mensaje.data();
}
const char* Zorv_Modbus_UltimoTitulo(void) {
    return ultimo_titulo.data();
}

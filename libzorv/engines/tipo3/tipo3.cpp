// Tipo 3 link engines: one FT1.2 link transaction each, over a serial port or
// a modem call. The three engines share the course of a call (line, time-out,
// attempts, messages) and differ in the frame they send and in how they read
// the answer.
//
// Nothing here allocates: frames are built in a fixed array on the stack and
// answers are read straight into the caller's buffer, never more than the
// public header sizes it for (a length octet of 255 asks for 258 bytes after
// the first three, 261 in all).
#include "zorv/tipo3.h"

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
#include "base/tiempos_extra.h"
#include "engines/aviso.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/tray.h"
#include "zorv/errores.h"
#include "zorv/iconos.h"
#include "zorv/modem.h"
#include "zorv/tipo3.h"

namespace {

using zorv::Luz;
using zorv::luz;

constexpr std::uint8_t kInicioFijo = 0x10;
constexpr std::uint8_t kInicioVariable = 0x68;
constexpr std::uint8_t kFin = 0x16;
constexpr std::uint8_t kRetorno = 0x0D;
constexpr std::uint8_t kPrm = 0x40;
constexpr std::uint8_t kFcv = 0x10;
constexpr std::uint8_t kFcb = 0x20;
constexpr std::uint8_t kEnviarConfirmar = 3;
constexpr std::uint8_t kAckSinBits = 0x00;

constexpr int kTrama = 7 + ZORV_TIPO3_DATOS_MAXIMOS + 3;  // the longest variable frame
constexpr int kCabeceraVariable = 3;                      // 68H L L
constexpr int kIntentosApertura = 60;
constexpr double kPausaApertura = 0.02;
constexpr int kFallosPorLectura = 2;
constexpr int kFallosEscritura = 2;
constexpr double kPausaEnlace = 0.05;
// A time-out the port layer still accepts, whatever tiempo_extra says.
constexpr double kTiempoMaximo = 86400.0;

enum class Motor { Enlace, Peticion, Envio };

struct TiempoPorVelocidad {
    int velocidad;
    double enlace_y_peticion;
    double envio;
};

constexpr TiempoPorVelocidad kTiempos[] = {
    {300, 5.5, 5.5},   {600, 4.5, 4.5},   {1200, 3.5, 3.5},   {2400, 2.5, 2.5},  {4800, 1.5, 1.5},
    {9600, 1.0, 1.2},  {14400, 0.5, 0.5}, {19200, 0.5, 0.5},  {28800, 0.3, 0.3}, {38400, 0.3, 0.3},
    {56000, 0.3, 0.3}, {57600, 0.3, 0.3}, {115200, 0.3, 0.3},
};
constexpr double kTiempoOtraVelocidad = 5.5;

int g_fcb = 0;

double tiempo_de_respuesta(Motor motor, int velocidad) {
    for (const auto& t : kTiempos)
        if (t.velocidad == velocidad) return motor == Motor::Envio ? t.envio : t.enlace_y_peticion;
    return kTiempoOtraVelocidad;
}

void avisar(bool mostrar, const char* mensaje) {
    zorv::avisar_error(mostrar, "%s", mensaje);
}

void avisar_con_numero(bool mostrar, int texto, int numero) {
    zorv::avisar_error(mostrar, "%s\n(%i)", Zorv_Texto(texto), numero);
}

struct Trama {
    std::array<std::uint8_t, kTrama> bytes{};
    int largo = 0;

    std::span<const std::uint8_t> ver() const { return {bytes.data(), static_cast<std::size_t>(largo)}; }
};

std::uint8_t suma(std::span<const std::uint8_t> bytes) {
    unsigned total = 0;
    for (const std::uint8_t b : bytes)
        total += b;
    return static_cast<std::uint8_t>(total);
}

std::uint8_t campo_de_control(bool fcv, int funcion) {
    unsigned c = kPrm + static_cast<unsigned>(funcion);
    if (fcv) c += kFcv + (g_fcb != 0 ? kFcb : 0);
    return static_cast<std::uint8_t>(c);
}

Trama trama_fija(std::uint8_t control, int direccion) {
    Trama t;
    const auto bajo = static_cast<std::uint8_t>(direccion & 0xFF);
    const auto alto = static_cast<std::uint8_t>((direccion >> 8) & 0xFF);
    t.bytes[0] = kInicioFijo;
    t.bytes[1] = control;
    t.bytes[2] = bajo;
    t.bytes[3] = alto;
    t.bytes[4] = suma(std::span(t.bytes).subspan(1, 3));
    t.bytes[5] = kFin;
    t.bytes[6] = kRetorno;
    t.largo = 7;
    return t;
}

Trama trama_variable(std::uint8_t control, int direccion, std::span<const std::uint8_t> datos) {
    Trama t;
    const auto l = static_cast<std::uint8_t>(datos.size() + 3);
    t.bytes[0] = kInicioVariable;
    t.bytes[1] = l;
    t.bytes[2] = l;
    t.bytes[3] = kInicioVariable;
    t.bytes[4] = control;
    t.bytes[5] = static_cast<std::uint8_t>(direccion & 0xFF);
    t.bytes[6] = static_cast<std::uint8_t>((direccion >> 8) & 0xFF);
    std::copy(datos.begin(), datos.end(), t.bytes.begin() + 7);
    t.bytes[l + 4u] = suma(std::span(t.bytes).subspan(4, l));
    t.bytes[l + 5u] = kFin;
    t.bytes[l + 6u] = kRetorno;
    t.largo = l + 7;
    return t;
}

struct Llamada {
    Motor motor;
    int puerto;
    int velocidad;
    char* telefono;
    bool mostrar;
    int paridad, bits_datos, bits_parada;
    double tiempo_extra;
};

// Reads count bytes into destino with the answer time-out set again; true
// when all of them came.
bool leer(zorv::Enlace& enlace, double tiempo, std::span<std::uint8_t> destino) {
    return enlace.leer(destino, tiempo) == static_cast<int>(destino.size());
}

// Complete, or what went wrong and on which read: too few bytes or bytes
// that are no frame.
enum class Lectura { Completa, Fallida1, Fallida2 };

// 10H C A A CS 16H: start and end characters, and the checksum of the
// control field and the address.
bool trama_fija_valida(std::span<const std::uint8_t> t) {
    return t[0] == kInicioFijo && t[4] == suma(t.subspan(1, 3)) && t[5] == kFin;
}

// 68H L L: the two copies of the length agree, and L covers at least the
// control field and the two address octets.
bool cabecera_variable_valida(std::span<const std::uint8_t> t) {
    return t[0] == kInicioVariable && t[1] == t[2] && t[2] >= 3;
}

// The rest of 68H L L 68H C A A data CS 16H: the second start character,
// the checksum of the L octets from the control field on, the end character.
bool resto_variable_valido(std::span<const std::uint8_t> t) {
    const std::size_t l = t[2];
    return t[3] == kInicioVariable && t[l + 4] == suma(t.subspan(4, l)) && t[l + 5] == kFin;
}

// The engine's reads of one attempt. Each read has its own failure count
// across the attempts of a call. Bytes that are no FT1.2 frame (a station
// trickling out of step, noise) count as a failed read like missing ones:
// otherwise the right number of shifted bytes would pass for an answer. The
// send engine checks its confirmation byte by byte afterwards.
Lectura leer_respuesta(Motor motor, zorv::Enlace& enlace, double tiempo, std::span<std::uint8_t> respuesta) {
    switch (motor) {
        case Motor::Enlace:
        case Motor::Envio: {
            const auto trama = respuesta.first(ZORV_TIPO3_RESPUESTA_ENLACE);
            const bool completa = leer(enlace, tiempo, trama);
            if (motor == Motor::Enlace) {
                luz(Luz::Espera);
                if (completa && !trama_fija_valida(trama)) return Lectura::Fallida1;
            }
            return completa ? Lectura::Completa : Lectura::Fallida1;
        }
        case Motor::Peticion: {
            if (!leer(enlace, tiempo, respuesta.first(kCabeceraVariable))) return Lectura::Fallida1;
            luz(Luz::Espera);
            if (!cabecera_variable_valida(respuesta)) return Lectura::Fallida1;
            // The second copy of the length octet: what comes is L octets
            // from the control field on, the checksum and the end character.
            const std::size_t resto = respuesta[2] + 3u;
            if (!leer(enlace, tiempo, respuesta.subspan(kCabeceraVariable, resto))) return Lectura::Fallida2;
            return resto_variable_valido(respuesta) ? Lectura::Completa : Lectura::Fallida2;
        }
    }
    return Lectura::Fallida1;
}

bool abrir_puerto(zorv::EnlaceSerie& enlace, const Llamada& c) {
    const zorv::AjustesSerie ajustes{
        .velocidad = c.velocidad, .paridad = c.paridad, .bits_datos = c.bits_datos, .bits_parada = c.bits_parada};
    return enlace.abrir(ajustes, kIntentosApertura, kPausaApertura);
}

// The shared course of a call, from the time-out on; the frame is built and
// the frame-count bit already inverted. respuesta holds what the engine's
// reads need.
int transaccion(const Llamada& c, const Trama& trama, std::span<std::uint8_t> respuesta) {
    const bool por_modem = c.telefono != nullptr && c.telefono[0] != '\0';

    double tiempo = tiempo_de_respuesta(c.motor, c.velocidad);
    if (c.motor == Motor::Peticion && std::isfinite(c.tiempo_extra) && c.tiempo_extra > 0.0) tiempo += c.tiempo_extra;
    tiempo += zorv_tiempo_extra_ruta(c.puerto, por_modem, c.telefono);
    tiempo = std::min(tiempo, kTiempoMaximo);

    static char sin_numero[] = "";
    char* const numero = c.telefono != nullptr ? c.telefono : sin_numero;
    for (char* p = numero; *p != '\0'; ++p)
        if (*p == ' ') *p = '\0';

    zorv::EnlaceSerie enlace(c.puerto);
    if (por_modem) {
        Zorv_Modem_Cambiar_Llamada(c.puerto, numero, c.velocidad);
    } else {
        enlace.cerrar_para_linea_directa();
    }
    // A call up on another port is no reason to leave a direct line closed.
    if (!por_modem || !modem_conectado) {
        if (!abrir_puerto(enlace, c)) {
            avisar_con_numero(c.mostrar, kTextoErrorCom, c.puerto);
            return 1;
        }
        if (!por_modem) enlace.fijar_lineas(false, true);
        if (numero[0] != '\0') {
            const int conectado_a = Zorv_Conectar_con_modem(c.puerto, numero);
            if (conectado_a < 0) {
                Zorv_Colgar_Modem();
                return 1;
            }
            if (conectado_a != c.velocidad) {
                Zorv_Colgar_Modem();
                avisar_con_numero(c.mostrar, kTextoVelocidadNoSoportada, c.velocidad);
                return 1;
            }
        }
    }

    // Gives up after a failure: the line released as the route wants it.
    const auto abandonar = [&](int texto, bool con_puerto) {
        luz(Luz::Fallo);
        enlace.vaciar();
        if (!por_modem) enlace.cerrar();
        if (con_puerto) {
            avisar_con_numero(c.mostrar, texto, c.puerto);
        } else {
            avisar(c.mostrar, Zorv_Texto(texto));
        }
        luz(Luz::Reposo);
        return 1;
    };

    luz(Luz::Envio);
    enlace.vaciar();
    int fallos_escritura = 0;
    std::array<int, 2> fallos_lectura{};
    const auto frame = trama.ver();
    for (;;) {
        luz(Luz::Envio);
        enlace.fijar_espera(tiempo);
        if (enlace.escribir(frame) != static_cast<int>(frame.size())) {
            if (++fallos_escritura >= kFallosEscritura) return abandonar(kTextoErrorEscritura, true);
            luz(Luz::Fallo);
            enlace.vaciar();
            continue;
        }
        const Lectura l = leer_respuesta(c.motor, enlace, tiempo, respuesta);
        if (l == Lectura::Completa) break;
        if (++fallos_lectura[l == Lectura::Fallida1 ? 0 : 1] >= kFallosPorLectura)
            return abandonar(kTextoSinRespuesta, false);
        luz(Luz::Fallo);
        enlace.vaciar();
    }

    luz(Luz::Espera);
    if (c.motor == Motor::Enlace) Delay(kPausaEnlace);
    enlace.vaciar();
    if (por_modem) {
        Resetea_inactividad_modem();
    } else {
        enlace.cerrar();
    }
    luz(Luz::Exito);
    return 0;
}

Llamada llamada(Motor motor, int puerto, int velocidad, char* telefono, int mostrar_errores, int paridad,
                int bits_datos, int bits_parada, double tiempo_extra = 0.0) {
    return Llamada{motor,   puerto,     velocidad,   telefono,    mostrar_errores != 0,
                   paridad, bits_datos, bits_parada, tiempo_extra};
}

void invertir_fcb() {
    g_fcb = g_fcb != 0 ? 0 : 1;
}

}  // namespace

int Zorv_Tipo3_FCB(void) {
    return g_fcb;
}

void Zorv_Tipo3_Fijar_FCB(int fcb) {
    g_fcb = fcb != 0 ? 1 : 0;
}

int Zorv_TransmitirDatos_Tipo_3_Fijo_rta_enlace(int puerto, int funcion, int direccion, unsigned char* respuesta,
                                                int velocidad, char* telefono, int mostrar_errores, int paridad,
                                                int bits_datos, int bits_parada) {
    if (respuesta == nullptr) return 1;
    const Trama trama = trama_fija(campo_de_control(false, funcion), direccion);
    invertir_fcb();
    return transaccion(
        llamada(Motor::Enlace, puerto, velocidad, telefono, mostrar_errores, paridad, bits_datos, bits_parada), trama,
        std::span(respuesta, ZORV_TIPO3_RESPUESTA_ENLACE));
}

int Zorv_TransmitirDatos_Tipo_3_Fijo(int puerto, int funcion, int direccion, unsigned char* respuesta, int velocidad,
                                     char* telefono, int mostrar_errores, int paridad, int bits_datos, int bits_parada,
                                     double tiempo_extra) {
    if (respuesta == nullptr) return 1;
    const Trama trama = trama_fija(campo_de_control(true, funcion), direccion);
    invertir_fcb();
    return transaccion(llamada(Motor::Peticion, puerto, velocidad, telefono, mostrar_errores, paridad, bits_datos,
                               bits_parada, tiempo_extra),
                       trama, std::span(respuesta, ZORV_TIPO3_RESPUESTA_MAXIMA));
}

int Zorv_TransmitirDatos_Tipo_3_Variable(int puerto, int direccion, const unsigned char* datos, int longitud,
                                         int velocidad, char* telefono, int mostrar_errores, int paridad,
                                         int bits_datos, int bits_parada) {
    if (longitud < 0 || longitud > ZORV_TIPO3_DATOS_MAXIMOS || (datos == nullptr && longitud > 0)) return 1;
    const std::span<const std::uint8_t> datos_usuario(datos, static_cast<std::size_t>(longitud));
    const Trama trama = trama_variable(campo_de_control(true, kEnviarConfirmar), direccion, datos_usuario);
    invertir_fcb();
    std::array<std::uint8_t, ZORV_TIPO3_RESPUESTA_ENLACE> confirmacion{};
    const int r = transaccion(
        llamada(Motor::Envio, puerto, velocidad, telefono, mostrar_errores, paridad, bits_datos, bits_parada), trama,
        confirmacion);
    if (r != 0) return r;

    const auto bajo = static_cast<std::uint8_t>(direccion & 0xFF);
    const auto alto = static_cast<std::uint8_t>((direccion >> 8) & 0xFF);
    const std::array<std::uint8_t, ZORV_TIPO3_RESPUESTA_ENLACE> esperada{
        kInicioFijo, kAckSinBits, bajo, alto, static_cast<std::uint8_t>(bajo + alto), kFin};
    if (confirmacion != esperada) {
        avisar(mostrar_errores != 0, Zorv_Texto(kTextoSinRespuesta));
        return -1;
    }
    return 0;
}

void Zorv_CalculoCRC_Tipo_3(unsigned char* buffer, int longitud) {
    zorv::crc16_modbus_anexar(buffer, longitud);
}

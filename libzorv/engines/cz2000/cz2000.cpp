// CZ2000 counter reader: the transmit routine and the three readers.
#include "zorv/cz2000.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "base/enlace.h"
#include "base/luz.h"
#include "engines/aviso.h"
#include "engines/cz2000/cz2000_registros.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/tray.h"
#include "zorv/errores.h"
#include "zorv/iconos.h"
#include "zorv/modem.h"

namespace {

using namespace zorv::cz2000;

constexpr char kStx = 0x02;
constexpr char kEot = 0x04;
constexpr char kCodigoDeAcceso[] = "5QRWZ7162";

constexpr double kTiempoDePuerto = 3.0;
// Ten bits a character at 2400 baud: the longest answer takes 7.5 s, more
// than the port's time-out, so that time-out counts from the last character
// and this bounds the whole read.
constexpr double kSegundosPorCaracter = 10.0 / static_cast<int>(ZORV_CZ2000_BAUDIOS);
constexpr int kRespuestaMinima = 5;
constexpr int kIntentosDeApertura = 60;
constexpr double kEsperaApertura = 0.02;
constexpr double kPausaPuerto = 2.0;

constexpr std::size_t kRespuestaLogin = 256;
constexpr std::size_t kRespuestaBloque = 2000;
constexpr std::size_t kReunion = 13000;

using Trama = std::array<char, ZORV_CZ2000_TEXTO_MAX + ZORV_CZ2000_EXTRA_TRAMA>;

using zorv::Luz;
using zorv::luz;

// A message of the transmit routine: "%s\n(...%i)" under "%s - %s".
void mensaje_de_envio(const char* formato, int texto, int puerto) {
    std::array<char, 512> mensaje{};
    std::snprintf(mensaje.data(), mensaje.size(), formato, Zorv_Texto(texto), puerto);
    zorv::avisar_error(true, "%s", mensaje.data());
}

// A message of the readers: text 21 over the text alone.
void mensaje_de_lector(int texto) {
    Zorv_Visualiza_mensaje_de_error(Zorv_Texto(kTextoError), Zorv_Texto(texto));
}

// Reads into destino up to EOT (not stored); returns how many characters
// came.
std::size_t leer_hasta_fin(zorv::Enlace& enlace, std::span<char> destino) {
    const double limite = Timer() + kTiempoDePuerto + static_cast<double>(destino.size()) * kSegundosPorCaracter;
    std::size_t n = 0;
    while (n < destino.size()) {
        const double queda = std::min(kTiempoDePuerto, limite - Timer());
        if (queda <= 0.0) break;
        char c = 0;
        if (enlace.leer(std::span(&c, 1), queda) != 1 || c == kEot) break;
        destino[n++] = c;
    }
    enlace.fijar_espera(kTiempoDePuerto);
    return n;
}

// The transmit routine over buffers of known size: mensaje holds the text
// and room for its framing; respuesta receives at most its size (and at most
// ZORV_CZ2000_RESPUESTA_MAX) characters, their count in recibidos.
int transmitir(zorv::EnlaceSerie& enlace, std::span<char> mensaje, std::span<char> respuesta, bool esperar,
               bool mostrar, std::size_t& recibidos) {
    const int puerto = enlace.puerto();
    recibidos = 0;
    if (!respuesta.empty()) respuesta[0] = '\0';
    const std::size_t largo = strnlen(mensaje.data(), mensaje.size());
    if (largo > ZORV_CZ2000_TEXTO_MAX || largo + ZORV_CZ2000_EXTRA_TRAMA > mensaje.size()) return 1;

    enlace.fijar_espera(kTiempoDePuerto);
    // The unit is reached without modem.
    Zorv_Modem_Cambiar_Llamada(puerto, "", ZORV_CZ2000_BAUDIOS);

    luz(Luz::Envio);
    enlace.vaciar();
    Trama trama{};
    trama[0] = kStx;
    std::copy_n(mensaje.begin(), largo, trama.begin() + 1);
    calcular_crc(std::span(trama).subspan(1), largo);
    const std::size_t largo_trama = largo + kControl + 2;
    trama[largo_trama - 1] = kEot;
    std::copy_n(trama.begin(), largo_trama + 1, mensaje.begin());

    const auto destino = respuesta.first(std::min<std::size_t>(respuesta.size(), ZORV_CZ2000_RESPUESTA_MAX));
    int fallos_escritura = 0;
    int fallos_lectura = 0;
    for (;;) {
        luz(Luz::Envio);
        enlace.vaciar();
        if (enlace.escribir(std::span<const char>(trama.data(), largo_trama)) != static_cast<int>(largo_trama)) {
            luz(Luz::Fallo);
            enlace.vaciar();
            if (++fallos_escritura < 2) continue;
            if (mostrar) mensaje_de_envio("%s\n(%i)", kTextoErrorEscritura, puerto);
            luz(Luz::Reposo);
            return 1;
        }
        if (!esperar) {
            luz(Luz::Exito);
            return 0;
        }
        recibidos = leer_hasta_fin(enlace, destino);
        if (recibidos >= kRespuestaMinima) break;
        luz(Luz::Fallo);
        enlace.vaciar();
        if (++fallos_lectura < 2) continue;
        if (mostrar) mensaje_de_envio("%s\n(CONTAZARA %i)", kTextoSinRespuesta, puerto);
        luz(Luz::Reposo);
        return 1;
    }
    luz(Luz::Espera);
    enlace.vaciar();
    luz(Luz::Exito);
    return 0;
}

// The port closed (an earlier user may have left it open) and, after the
// unit's pause, opened again at its speed.
bool reabrir_puerto(zorv::EnlaceSerie& enlace) {
    enlace.cerrar();
    Delay(kPausaPuerto);
    return enlace.abrir({.velocidad = ZORV_CZ2000_BAUDIOS}, kIntentosDeApertura, kEsperaApertura);
}

// The port closed after a dialogue, and the unit's pause.
void soltar_puerto(zorv::EnlaceSerie& enlace) {
    enlace.cerrar();
    Delay(kPausaPuerto);
}

// One reader's sends on an open port.
class Dialogo {
  public:
    Dialogo(zorv::EnlaceSerie& enlace, bool mostrar) : enlace_(enlace), mostrar_(mostrar) {}

    void orden(const char* texto) {
        std::size_t recibidos = 0;
        enviar(texto, {}, false, recibidos);
    }

    // "FB" with the access code; the key when the answer came.
    bool iniciar_sesion(Clave& clave) {
        std::array<char, kRespuestaLogin> respuesta{};
        std::size_t recibidos = 0;
        Trama texto{};
        std::snprintf(texto.data(), texto.size(), "FB%s", kCodigoDeAcceso);
        if (enviar(texto.data(), respuesta, true, recibidos) != 0) return false;
        clave = clave_de_acceso(std::span(respuesta).first(recibidos));
        return true;
    }

    // "FD" with the block and the key; returns the characters that came.
    std::size_t pedir_bloque(int bloque, const Clave& clave, std::span<char> respuesta) {
        Trama texto{};
        std::snprintf(texto.data(), texto.size(), "FD%i%s", bloque, clave.data());
        std::size_t recibidos = 0;
        enviar(texto.data(), respuesta, true, recibidos);
        return recibidos;
    }

  private:
    int enviar(const char* texto, std::span<char> respuesta, bool esperar, std::size_t& recibidos) {
        Trama mensaje{};
        std::snprintf(mensaje.data(), mensaje.size(), "%s", texto);
        return transmitir(enlace_, mensaje, respuesta, esperar, mostrar_, recibidos);
    }

    zorv::EnlaceSerie& enlace_;
    bool mostrar_;
};

// Log-in and the two "FF" that follow a good one.
bool iniciar(Dialogo& dialogo, Clave& clave) {
    dialogo.orden("FC");
    Delay(0.5);
    if (!dialogo.iniciar_sesion(clave)) return false;
    dialogo.orden("FF");
    Delay(0.5);
    dialogo.orden("FF");
    Delay(0.1);
    return true;
}

int leer_contador(int puerto, int bloque, int contador, int* valor, bool mostrar) {
    int sin_destino = 0;
    if (valor == nullptr) valor = &sin_destino;
    *valor = 0;
    zorv::EnlaceSerie enlace(puerto);
    std::array<char, kRespuestaBloque> respuesta{};
    if (!reabrir_puerto(enlace)) {
        if (mostrar) mensaje_de_lector(kTextoErrorCom);
        return 1;
    }

    Dialogo dialogo(enlace, mostrar);
    std::size_t recibidos = 0;
    Clave clave{};
    if (iniciar(dialogo, clave)) recibidos = dialogo.pedir_bloque(bloque, clave, respuesta);
    dialogo.orden("FC");
    Delay(0.1);
    dialogo.orden("FE");
    soltar_puerto(enlace);

    if (recibidos < kRegistro) {
        if (mostrar) mensaje_de_lector(kTextoSinRespuesta);
        return -1;
    }
    int lectura = 0;
    switch (buscar_contador(std::span(respuesta).first(recibidos), contador, lectura)) {
        case Busqueda::encontrado:
            *valor = lectura;
            return 0;
        case Busqueda::danado:
            if (mostrar) mensaje_de_lector(kTextoErrorCrc);
            return -1;
        case Busqueda::no_encontrado:
            break;
    }
    if (mostrar) mensaje_de_lector(kTextoSinRespuesta);
    return -1;
}

// The eight answers of the bus kept apart in one buffer, so that each is read
// from its own end: leading characters in one answer must not shift the
// records of the answers before it.
class Reunion {
  public:
    // Keeps the end of an answer that does not fit whole: its records stay
    // aligned to its end.
    void anadir(std::span<const char> respuesta) {
        const std::size_t n = std::min(respuesta.size(), texto_.size() - usado_);
        if (n == 0 || cuantas_ == partes_.size()) return;
        std::copy(respuesta.end() - static_cast<std::ptrdiff_t>(n), respuesta.end(),
                  texto_.begin() + static_cast<std::ptrdiff_t>(usado_));
        partes_[cuantas_++] = {usado_, n};
        usado_ += n;
    }

    bool algun_registro() const {
        return std::any_of(partes_.begin(), partes_.begin() + static_cast<std::ptrdiff_t>(cuantas_),
                           [](const Parte& p) { return p.largo >= kRegistro; });
    }

    void recoger(Recogida& r) {
        for (std::size_t i = cuantas_; i-- > 0;)
            recoger_registros(std::span(texto_).subspan(partes_[i].inicio, partes_[i].largo), r);
    }

  private:
    struct Parte {
        std::size_t inicio = 0, largo = 0;
    };
    std::array<char, kReunion> texto_{};
    std::array<Parte, ZORV_CZ2000_BLOQUES> partes_{};
    std::size_t cuantas_ = 0, usado_ = 0;
};

}  // namespace

int CZ_TransmitirDatos(int puerto, char* mensaje, char* respuesta, int esperar_respuesta, int mostrar_errores) {
    if (mensaje == nullptr || (esperar_respuesta != 0 && respuesta == nullptr)) return 1;
    const std::size_t largo = strnlen(mensaje, ZORV_CZ2000_TEXTO_MAX + 1);
    if (largo > ZORV_CZ2000_TEXTO_MAX) return 1;
    std::size_t recibidos = 0;
    const std::span<char> destino =
        respuesta != nullptr ? std::span<char>(respuesta, ZORV_CZ2000_RESPUESTA_MAX) : std::span<char>();
    zorv::EnlaceSerie enlace(puerto);
    return transmitir(enlace, std::span(mensaje, largo + ZORV_CZ2000_EXTRA_TRAMA), destino, esperar_respuesta != 0,
                      mostrar_errores != 0, recibidos);
}

int CZ_CalculoCRC(char* texto) {
    if (texto == nullptr) return 0;
    const std::size_t largo = std::strlen(texto);
    calcular_crc(std::span(texto, largo + kControl + 1), largo);
    return 0;
}

int CZ_CZ2000_LeerContador(int puerto, int bloque, int contador, int* valor) {
    return leer_contador(puerto, bloque, contador, valor, true);
}

int CZ_CZ2000_LeerContadorCont(int puerto, int bloque, int contador, int* valor) {
    return leer_contador(puerto, bloque, contador, valor, false);
}

int CZ_CZ2000_LeerBUS(int puerto, int* contadores, int* valores) {
    if (contadores == nullptr || valores == nullptr) return -1;
    const std::span<int> c(contadores, ZORV_CZ2000_MAX_REGISTROS);
    const std::span<int> v(valores, ZORV_CZ2000_MAX_REGISTROS);
    Reunion reunion;
    std::fill(c.begin(), c.end(), 0);
    std::fill(v.begin(), v.end(), 0);
    zorv::EnlaceSerie enlace(puerto);
    if (!reabrir_puerto(enlace)) {
        mensaje_de_lector(kTextoErrorCom);
        return 1;
    }

    Dialogo dialogo(enlace, false);
    Clave clave{};
    if (iniciar(dialogo, clave)) {
        for (int bloque = 0; bloque < ZORV_CZ2000_BLOQUES; ++bloque) {
            std::array<char, kRespuestaBloque> respuesta{};
            const std::size_t recibidos = dialogo.pedir_bloque(bloque, clave, respuesta);
            dialogo.orden("FC");
            Delay(0.1);
            reunion.anadir(std::span(respuesta).first(recibidos));
        }
    }
    dialogo.orden("FE");
    soltar_puerto(enlace);

    if (!reunion.algun_registro()) return -1;
    Recogida recogida{.contadores = c, .valores = v};
    reunion.recoger(recogida);
    if (recogida.danados) mensaje_de_lector(kTextoErrorCrc);
    return 0;
}

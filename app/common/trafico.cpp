// The traffic log's ring, its lines and its file.
#include "app/common/trafico.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "rt/files.h"
#include "zorv/traza.h"

namespace trafico {

// A capacity of 0 is raised to 1, so the modulo in anotar() and entrada() never divides by zero.
Registro::Registro(std::size_t capacidad) : capacidad_(std::max<std::size_t>(capacidad, 1)) {}

void Registro::traza(void* registro, double hora, int enlace, int sentido, const unsigned char* bytes, int longitud,
                     int resultado) {
    // The engine passes back the user pointer it was given with this function, so that pointer
    // must be a Registro.
    static_cast<Registro*>(registro)->anotar(hora, enlace, sentido, bytes, longitud, resultado);
}

void Registro::anotar(double hora, int enlace, int sentido, const unsigned char* bytes, int longitud, int resultado) {
    if (en_pausa_) return;
    Entrada* e;
    // Until the ring is full, entries are appended in order: primera_ stays 0, and slot 0 holds
    // the oldest entry.
    if (anillo_.size() < capacidad_) {
        // One allocation for the whole ring, at the first entry.
        if (anillo_.capacity() < capacidad_) anillo_.reserve(capacidad_);
        e = &anillo_.emplace_back();
    } else {
        // Full: the newest takes the place of the oldest.
        e = &anillo_[primera_];
        // With capacity 3, the fourth entry overwrites slot 0 and primera_ becomes 1, so
        // entrada(0) then reads slot 1, the oldest entry still kept.
        primera_ = (primera_ + 1) % capacidad_;
    }
    e->hora = hora;
    e->enlace = enlace;
    e->sentido = sentido;
    e->resultado = resultado;
    // A null buffer stores no bytes; a negative length counts as 0, and a length above kMaxBytes
    // is cut to it.
    e->longitud = bytes != nullptr ? std::clamp(longitud, 0, static_cast<int>(kMaxBytes)) : 0;
    if (e->longitud > 0) std::memcpy(e->bytes.data(), bytes, static_cast<std::size_t>(e->longitud));
    ++total_;
    // The notice comes after the entry is filled in and counted, so total() already includes it.
    if (aviso_ != nullptr) aviso_(aviso_datos_, *this);
}

void Registro::vaciar() {
    primera_ = 0;
    total_ = 0;
    // The storage stays: the ring refills it from its start.
    anillo_.clear();
}

const Entrada& Registro::entrada(std::size_t i) const {
    // The caller must keep i < cuantas(): on an empty ring, anillo_.size() is 0 and the modulo is
    // undefined.
    return anillo_[(primera_ + i) % anillo_.size()];
}

namespace {

// The exception code of an exception reply, -1 when there is none.
int codigo_excepcion(const Entrada& e) {
    // Modbus TCP frames carry 6 header bytes before the address byte, and serial frames start at
    // it; the function code and the exception code follow that byte.
    const int pdu = e.enlace == ZORV_TRAZA_MODBUS_TCP ? 6 : 0;
    // Serial reply 01 84 02: the high bit of 0x84 marks an exception, so the code is 2.
    if (e.longitud < pdu + 3 || (e.bytes[static_cast<std::size_t>(pdu + 1)] & 0x80) == 0) return -1;
    return e.bytes[static_cast<std::size_t>(pdu + 2)];
}

}  // namespace

bool es_fallo(const Entrada& e) {
    // A request fails unless it was sent; a reply is good only when its result is 1.
    return e.sentido == ZORV_TRAZA_PETICION ? e.resultado != ZORV_TRAZA_ENVIADA : e.resultado != 1;
}

std::string resultado(const Entrada& e) {
    if (!es_fallo(e)) return {};
    if (e.sentido == ZORV_TRAZA_PETICION) return "Not sent";
    const int codigo = codigo_excepcion(e);
    // Only result -3 with a readable code gets the code in hex and its name, as in "Exception 02:
    // Illegal data address".
    if (e.resultado == -3 && codigo >= 0) {
        char texto[96];
        std::snprintf(texto, sizeof texto, "%s %02X: %s", Zorv_Modbus_NombreResultado(e.resultado), codigo,
                      Zorv_Modbus_NombreExcepcion(codigo));
        return texto;
    }
    return Zorv_Modbus_NombreResultado(e.resultado);
}

std::string linea(const Entrada& e, int hasta) {
    // Whole milliseconds, rounded: 0.215 s is not quite 0.215 in binary.
    const long long ms_total = std::llround(e.hora * 1000.0);
    const auto segundos = static_cast<std::time_t>(ms_total / 1000);
    std::tm local{};
    localtime_r(&segundos, &local);
    char hora[32];
    std::snprintf(hora, sizeof hora, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms_total % 1000));

    std::string out = hora;
    out += e.sentido == ZORV_TRAZA_PETICION ? "  TX" : "  RX";
    char hex[8];
    // A negative hasta shows every byte.
    const int mostrados = hasta < 0 ? e.longitud : std::min(e.longitud, hasta);
    for (int i = 0; i < mostrados; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "  %02X" : " %02X", e.bytes[static_cast<std::size_t>(i)]);
        out += hex;
    }
    if (mostrados < e.longitud) {
        char resto[32];
        // With 109 bytes and hasta 32, the line ends "… +77 bytes".
        std::snprintf(resto, sizeof resto, " \u2026 +%d bytes", e.longitud - mostrados);
        out += resto;
    }
    if (es_fallo(e)) {
        out += "  ";
        out += resultado(e);
    }
    return out;
}

bool guardar(const Registro& registro, const std::string& ruta, std::string* error) {
    std::string temporal;
    // The text goes to a temporary file first; ruta is reached only through commit_temp, after the
    // whole write.
    rt::UniqueFd fd = rt::create_temp_beside(ruta, &temporal);
    if (!fd) {
        if (error != nullptr) *error = std::strerror(errno);
        return false;
    }
    std::string texto;
    for (std::size_t i = 0; i < registro.cuantas(); ++i) {
        texto += linea(registro.entrada(i));
        texto += '\n';
    }
    if (!rt::write_all(fd.get(), texto.data(), texto.size())) {
        // errno is kept here because unlink may change it before strerror reads it.
        const int e = errno;
        ::unlink(temporal.c_str());
        if (error != nullptr) *error = std::strerror(e);
        return false;
    }
    if (!rt::commit_temp(std::move(fd), temporal, ruta)) {
        if (error != nullptr) *error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace trafico

// The traffic log: the Modbus engine's requests and replies as its trace
// function (zorv/traza.h) hands them over, the latest ones kept in a bounded
// ring, for a traffic view to show and save. Shared by the desktop programs;
// no window code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zorv/modbus.h"

namespace trafico {

// The longest frame traced: a whole reply behind a Modbus TCP header.
inline constexpr std::size_t kMaxBytes = 6 + ZORV_MAX_RESPUESTA;

struct Entrada {
    double hora = 0;    // wall clock, seconds since 1970
    int enlace = 0;     // ZORV_TRAZA_SERIE, ...: the bytes' layout
    int sentido = 0;    // ZORV_TRAZA_PETICION / ZORV_TRAZA_RESPUESTA
    int resultado = 0;  // as the trace gives it
    int longitud = 0;
    std::array<unsigned char, kMaxBytes> bytes{};
};

class Registro {
  public:
    // At most `capacidad` entries are kept; the oldest goes for a new one.
    // The ring is allocated whole at the first entry, never again.
    explicit Registro(std::size_t capacidad);

    // The trace function to give Zorv_Modbus_FijarTraza, with this log as
    // its user pointer.
    static void traza(void* registro, double hora, int enlace, int sentido, const unsigned char* bytes, int longitud,
                      int resultado);

    // Notes one frame (cut to kMaxBytes); nothing while paused.
    void anotar(double hora, int enlace, int sentido, const unsigned char* bytes, int longitud, int resultado);

    void pausar(bool en_pausa) { en_pausa_ = en_pausa; }
    bool en_pausa() const { return en_pausa_; }
    // Forgets every entry (the storage stays for the next ones).
    void vaciar();

    std::size_t cuantas() const { return anillo_.size(); }
    std::size_t capacidad() const { return capacidad_; }
    // Entries noted since the start or the last vaciar(), those dropped for
    // newer ones included: a view tells the new ones by it.
    std::uint64_t total() const { return total_; }
    // Entry i, 0 the oldest kept; i < cuantas().
    const Entrada& entrada(std::size_t i) const;

    // Called after each entry noted (a view adds its line).
    using Aviso = void (*)(void* datos, const Registro& registro);
    void al_anotar(Aviso aviso, void* datos) {
        aviso_ = aviso;
        aviso_datos_ = datos;
    }

  private:
    std::size_t capacidad_;
    std::vector<Entrada> anillo_;
    std::size_t primera_ = 0;
    std::uint64_t total_ = 0;
    bool en_pausa_ = false;
    Aviso aviso_ = nullptr;
    void* aviso_datos_ = nullptr;
};

// A request that did not go out, or a reply that failed.
bool es_fallo(const Entrada& e);

// What the line says of the outcome: "" for a request written or a good
// reply; the failure's name otherwise ("Time-out", "CRC error", "Exception
// 02: Illegal data address", "Not sent").
std::string resultado(const Entrada& e);

// One line: local time with milliseconds, the direction ("TX" or "RX"), the
// bytes in hex, the outcome when it failed:
// "14:03:07.215  RX  01 84 02 C2 C1  Exception 02: Illegal data address".
// With `hasta` not negative, bytes past that many are left out and counted
// ("… +77 bytes"), for a list that redraws its lines on every refresh.
std::string linea(const Entrada& e, int hasta = -1);

// Writes every entry, one line each, oldest first, to `ruta` (whole, through
// a temporary file beside it). False with the system's reason in *error.
bool guardar(const Registro& registro, const std::string& ruta, std::string* error);

}  // namespace trafico

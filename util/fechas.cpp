// Dates, texts and disk.
#include "zorv/fechas.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

// Day first, month from 1 and the full year. The defaulted == compares all six fields, which shows
// whether mktime moved any of them.
struct Campos {
    int dia, mes, anno, hora, minuto, segundo;
    bool operator==(const Campos&) const = default;
};

// The daylight-saving flag is -1: the platform decides, from the rules of
// the zone, whether summer time applies to the date. A fixed flag shifts
// every date of the other season by an hour.
std::tm registro_de(const Campos& c) {
    std::tm t{};
    t.tm_mday = c.dia;
    t.tm_mon = c.mes - 1;
    t.tm_year = c.anno - 1900;
    t.tm_hour = c.hora;
    t.tm_min = c.minuto;
    t.tm_sec = c.segundo;
    t.tm_isdst = -1;
    return t;
}

// Undoes registro_de: 0-based tm_mon and years since 1900 become month 1..12 and the full year.
Campos campos_de(const std::tm& t) {
    return {t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec};
}

// Takes a letter followed by ':' (as in "C:") as a drive. Reading unidad[1] stays within a
// non-empty string, at worst on its terminator.
bool es_unidad_windows(const char* unidad) {
    const unsigned char letra = static_cast<unsigned char>(unidad[0]);
    return ((letra >= 'A' && letra <= 'Z') || (letra >= 'a' && letra <= 'z')) && unidad[1] == ':';
}

constexpr double kBytesPorMebibyte = 1024.0 * 1024.0;

}  // namespace

// Removes trailing spaces only, not tabs. The first character is always kept, so "   " becomes "
// ".
void Zorv_GEN_recortar_texto(char* texto) {
    if (texto == nullptr) return;
    for (std::size_t i = std::strlen(texto); i > 1 && texto[i - 1] == ' '; --i)
        texto[i - 1] = '\0';
}

// Trims, then right-aligns the text in ancho columns by shifting it right and filling with spaces.
// The buffer must hold ancho+1 bytes. Example: "ab  " with ancho 5 becomes "ab" and then "   ab".
// A text already that wide or wider is only trimmed.
void Zorv_GEN_agregar_espacios(char* texto, int ancho) {
    if (texto == nullptr) return;
    Zorv_GEN_recortar_texto(texto);
    const std::size_t largo = std::strlen(texto);
    if (ancho <= 0 || largo >= static_cast<std::size_t>(ancho)) return;
    const std::size_t relleno = static_cast<std::size_t>(ancho) - largo;
    std::memmove(texto + relleno, texto, largo + 1);
    std::memset(texto, ' ', relleno);
}

void Zorv_GEN_Cambia_Puntos_por_Comas(char* texto) {
    if (texto == nullptr) return;
    for (char* p = texto; *p != '\0'; ++p)
        if (*p == '.') *p = ',';
}

// The character is replaced by a space, not removed, so the length never changes; it returns that
// length. With a null caracter, '\0' is searched for and nothing changes.
int Zorv_GEN_Quitar_caracter_a_texto(const char* caracter, char* texto) {
    if (texto == nullptr) return 0;
    const char quitar = caracter != nullptr ? caracter[0] : '\0';
    int largo = 0;
    for (char* p = texto; *p != '\0'; ++p, ++largo)
        if (*p == quitar) *p = ' ';
    return largo;
}

// Returns 0 only when mktime keeps every field as given. 31/4 becomes 1/5 and returns -1. A local
// time that falls in a daylight-saving gap is moved, and it returns -1 as well.
int Zorv_GEN_Fecha_Correcta(int dia, int mes, int anno, int hora, int minuto, int segundo) {
    const Campos pedidos{dia, mes, anno, hora, minuto, segundo};
    std::tm t = registro_de(pedidos);
    // mktime flags a failure by leaving tm_wday alone, so an impossible value
    // there tells a failure from the second before 1970.
    t.tm_wday = 7;
    std::mktime(&t);
    if (t.tm_wday == 7) return -1;
    return campos_de(t) == pedidos ? 0 : -1;
}

// No check: an impossible date is normalized as mktime does it, and a failure gives mktime's -1.
void Zorv_GEN_fecha_a_time_t(int dia, int mes, int anno, int hora, int minuto, int segundo, time_t* tiempo) {
    std::tm t = registro_de({dia, mes, anno, hora, minuto, segundo});
    const std::time_t convertido = std::mktime(&t);
    if (tiempo != nullptr) *tiempo = convertido;
}

// Writes the normalized fields back, so 32/1 comes back as 1/2. When mktime fails, only tiempo is
// written and the fields stay as they were.
void Zorv_GEN_fecha_a_time_t_comprobando(int* dia, int* mes, int* anno, int* hora, int* minuto, int* segundo,
                                         int* dia_semana, time_t* tiempo) {
    if (dia == nullptr || mes == nullptr || anno == nullptr || hora == nullptr || minuto == nullptr ||
        segundo == nullptr)
        return;
    std::tm t = registro_de({*dia, *mes, *anno, *hora, *minuto, *segundo});
    t.tm_wday = 7;
    const std::time_t convertido = std::mktime(&t);
    if (tiempo != nullptr) *tiempo = convertido;
    if (t.tm_wday == 7) return;
    const Campos c = campos_de(t);
    *dia = c.dia;
    *mes = c.mes;
    *anno = c.anno;
    *hora = c.hora;
    *minuto = c.minuto;
    *segundo = c.segundo;
    if (dia_semana != nullptr) *dia_semana = t.tm_wday;
}

// Returns the weekday 0..6, counting from Sunday as 0, or -1 when the conversion fails. On failure
// every field is 0, and dia_semana is also 0.
int Zorv_GEN_time_t_a_fecha(time_t tiempo, int* dia, int* mes, int* anno, int* hora, int* minuto, int* segundo,
                            int* dia_semana) {
    std::tm t{};
    const bool bien = localtime_r(&tiempo, &t) != nullptr;
    const Campos c = bien ? campos_de(t) : Campos{0, 0, 0, 0, 0, 0};
    const int semana = bien ? t.tm_wday : -1;
    const auto poner = [](int* destino, int valor) {
        if (destino != nullptr) *destino = valor;
    };
    poner(dia, c.dia);
    poner(mes, c.mes);
    poner(anno, c.anno);
    poner(hora, c.hora);
    poner(minuto, c.minuto);
    poner(segundo, c.segundo);
    poner(dia_semana, bien ? semana : 0);
    return semana;
}

// Returns 0 or the negated errno, so an existing directory gives -EEXIST.
int Zorv_GEN_Crea_Directorio(const char* directorio) {
    if (directorio == nullptr || directorio[0] == '\0') return -ENOENT;
    return ::mkdir(directorio, 0777) == 0 ? 0 : -errno;
}

// The outputs are zeroed first, so every failure leaves them at 0. Sizes are in MiB. libre counts
// f_bavail, the blocks open to unprivileged users. f_frsize is used unless it is 0.
int Zorv_GEN_Espacio_Libre_HD(const char* unidad, double* total, double* libre, double* porcentaje) {
    for (double* salida : {total, libre, porcentaje})
        if (salida != nullptr) *salida = 0.0;
    if (unidad == nullptr || unidad[0] == '\0') return -ENOENT;
    const char* ruta = es_unidad_windows(unidad) ? "/" : unidad;
    struct statvfs fs {};
    if (::statvfs(ruta, &fs) != 0) return -errno;
    const double bloque = static_cast<double>(fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize);
    const double bytes_totales = static_cast<double>(fs.f_blocks) * bloque;
    const double bytes_libres = static_cast<double>(fs.f_bavail) * bloque;
    if (total != nullptr) *total = bytes_totales / kBytesPorMebibyte;
    if (libre != nullptr) *libre = bytes_libres / kBytesPorMebibyte;
    // A file system of no size (procfs, sysfs) has no free share to speak of.
    if (porcentaje != nullptr) *porcentaje = bytes_totales > 0.0 ? 100.0 * bytes_libres / bytes_totales : 0.0;
    return 0;
}

// Byte 0 sets the sign when odd. Bytes 1 and 2 form a 16-bit mantissa, low byte first, read as a
// fraction of 65536. Byte 3 is a signed power of two. Example: {1, 0x00, 0x80, 1} gives
// 32768/65536 = 0.5, then ldexp gives 1.0, and the odd sign byte makes it -1.0.
double Zorv_GEN_convierte_float_micro(const unsigned char* bytes) {
    if (bytes == nullptr) return 0.0;
    const int signo = static_cast<std::int8_t>(bytes[0]);
    const unsigned mantisa = static_cast<unsigned>(bytes[1]) | (static_cast<unsigned>(bytes[2]) << 8);
    const int exponente = static_cast<std::int8_t>(bytes[3]);
    const double valor = std::ldexp(static_cast<double>(mantisa) / 65536.0, exponente);
    return signo % 2 != 0 ? -valor : valor;
}

// Dates, texts and disk.
#include "zorv/fechas.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <optional>

namespace {

struct Campos {
    int dia, mes, anno, hora, minuto, segundo;
    bool operator==(const Campos&) const = default;
};

// The daylight-saving flag is -1: the platform decides, from the rules of
// the zone, whether summer time applies to the date. A fixed flag shifts
// every date of the other season by an hour. Nothing when the year or month
// cannot be put into the record (a year below INT_MIN + 1900).
std::optional<std::tm> registro_de(const Campos& c) {
    if (c.anno < INT_MIN + 1900 || c.mes == INT_MIN) return std::nullopt;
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

// Nothing when the record's year is one an int cannot hold in full (a year
// past INT_MAX - 1900 that mktime or localtime produced).
std::optional<Campos> campos_de(const std::tm& t) {
    const long long anno = static_cast<long long>(t.tm_year) + 1900;
    if (anno > INT_MAX) return std::nullopt;
    return Campos{t.tm_mday, t.tm_mon + 1, static_cast<int>(anno), t.tm_hour, t.tm_min, t.tm_sec};
}

// mktime on the record; false when it failed. mktime flags a failure by
// leaving tm_wday alone, so an impossible value there tells a failure from
// the second before 1970.
bool convertir(std::tm& t, std::time_t* resultado) {
    t.tm_wday = 7;
    const std::time_t convertido = std::mktime(&t);
    if (resultado != nullptr) *resultado = t.tm_wday == 7 ? static_cast<std::time_t>(-1) : convertido;
    return t.tm_wday != 7;
}

bool es_unidad_windows(const char* unidad) {
    const unsigned char letra = static_cast<unsigned char>(unidad[0]);
    return ((letra >= 'A' && letra <= 'Z') || (letra >= 'a' && letra <= 'z')) && unidad[1] == ':';
}

constexpr double kBytesPorMebibyte = 1024.0 * 1024.0;

}  // namespace

void Zorv_GEN_recortar_texto(char* texto) {
    if (texto == nullptr) return;
    for (std::size_t i = std::strlen(texto); i > 1 && texto[i - 1] == ' '; --i)
        texto[i - 1] = '\0';
}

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

int Zorv_GEN_Quitar_caracter_a_texto(const char* caracter, char* texto) {
    if (texto == nullptr) return 0;
    const char quitar = caracter != nullptr ? caracter[0] : '\0';
    int largo = 0;
    for (char* p = texto; *p != '\0'; ++p, ++largo)
        if (*p == quitar) *p = ' ';
    return largo;
}

int Zorv_GEN_Fecha_Correcta(int dia, int mes, int anno, int hora, int minuto, int segundo) {
    const Campos pedidos{dia, mes, anno, hora, minuto, segundo};
    std::optional<std::tm> t = registro_de(pedidos);
    if (!t || !convertir(*t, nullptr)) return -1;
    return campos_de(*t) == pedidos ? 0 : -1;
}

void Zorv_GEN_fecha_a_time_t(int dia, int mes, int anno, int hora, int minuto, int segundo, time_t* tiempo) {
    std::optional<std::tm> t = registro_de({dia, mes, anno, hora, minuto, segundo});
    std::time_t convertido = -1;
    if (t) convertir(*t, &convertido);
    if (tiempo != nullptr) *tiempo = convertido;
}

void Zorv_GEN_fecha_a_time_t_comprobando(int* dia, int* mes, int* anno, int* hora, int* minuto, int* segundo,
                                         int* dia_semana, time_t* tiempo) {
    if (dia == nullptr || mes == nullptr || anno == nullptr || hora == nullptr || minuto == nullptr ||
        segundo == nullptr)
        return;
    std::optional<std::tm> t = registro_de({*dia, *mes, *anno, *hora, *minuto, *segundo});
    std::time_t convertido = -1;
    const bool convertida = t && convertir(*t, &convertido);
    const std::optional<Campos> c = convertida ? campos_de(*t) : std::nullopt;
    // Fields that cannot be given back whole are left as they were, and the
    // conversion counts as failed.
    if (tiempo != nullptr) *tiempo = c ? convertido : static_cast<std::time_t>(-1);
    if (!c) return;
    *dia = c->dia;
    *mes = c->mes;
    *anno = c->anno;
    *hora = c->hora;
    *minuto = c->minuto;
    *segundo = c->segundo;
    if (dia_semana != nullptr) *dia_semana = t->tm_wday;
}

int Zorv_GEN_time_t_a_fecha(time_t tiempo, int* dia, int* mes, int* anno, int* hora, int* minuto, int* segundo,
                            int* dia_semana) {
    std::tm t{};
    const std::optional<Campos> leidos = localtime_r(&tiempo, &t) != nullptr ? campos_de(t) : std::nullopt;
    const bool bien = leidos.has_value();
    const Campos c = leidos.value_or(Campos{0, 0, 0, 0, 0, 0});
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

int Zorv_GEN_Crea_Directorio(const char* directorio) {
    if (directorio == nullptr || directorio[0] == '\0') return -ENOENT;
    return ::mkdir(directorio, 0777) == 0 ? 0 : -errno;
}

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

double Zorv_GEN_convierte_float_micro(const unsigned char* bytes) {
    if (bytes == nullptr) return 0.0;
    const int signo = static_cast<std::int8_t>(bytes[0]);
    const unsigned mantisa = static_cast<unsigned>(bytes[1]) | (static_cast<unsigned>(bytes[2]) << 8);
    const int exponente = static_cast<std::int8_t>(bytes[3]);
    const double valor = std::ldexp(static_cast<double>(mantisa) / 65536.0, exponente);
    return signo % 2 != 0 ? -valor : valor;
}

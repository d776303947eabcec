// Reading language.ini and the stored language choice, and putting a loaded
// table in use. Nothing here shows anything, so that programs which only read
// texts do not pull the user interface in.
#include "i18n/catalogo.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rt/files.h"
#include "rt/ini.h"
#include "rt/registry.h"
#include "rt/registry_keys.h"

namespace i18n::detail {
char* texto_ruso(int n);  // i18n/russian_table.cpp
}

namespace {

namespace claves = rt::registry_keys;

// Registry texts are read into buffers of this size.
constexpr unsigned kTamValorRegistro = 300;

std::string g_directorio_forzado;

// Tables replaced by a switch. Something may still hold a text of the old
// table (a label routine that took the array as an argument), so they are
// never freed; the list keeps them reachable to the end, so it is never
// destroyed either.
std::vector<char**>& tablas_retiradas() {
    static auto* tablas = new std::vector<char**>();
    return *tablas;
}

void clave_idioma(std::array<char, 64>& clave) {
    std::snprintf(clave.data(), clave.size(), claves::kLanguageKeyFormat, NOMBRE_PROGRAMA);
}

}  // namespace

void i18n::set_program_dir_override(const char* directory) {
    g_directorio_forzado = directory != nullptr ? directory : "";
}

void Zorv_FijarDirectorioPrograma(const char* directory) {
    i18n::set_program_dir_override(directory);
}

int Zorv_CargarIdiomaGuardado(int seccion_por_defecto) {
    i18n::Directorio dir{};
    i18n::Ruta ruta{};
    if (!i18n::ruta_catalogo(dir, ruta)) return 0;
    const auto cargar = [&](int seccion) {
        char** tabla = nullptr;
        int elementos = 0;
        if (seccion < 1 || i18n::cargar_seccion(seccion, ruta, tabla, elementos) != i18n::Carga::ok) return false;
        i18n::poner_en_uso(tabla, elementos);
        return true;
    };
    int guardado = 0;
    if (i18n::leer_indice_guardado(guardado) && cargar(guardado)) return guardado;
    return cargar(seccion_por_defecto) ? seccion_por_defecto : 0;
}

int Zorv_DirectorioPrograma(char* directory, std::size_t size) {
    if (directory == nullptr || size == 0) return -1;
    directory[0] = '\0';
    std::string dir = g_directorio_forzado;
    if (dir.empty()) {
        i18n::Directorio buffer{};
        if (GetProjectDir(buffer.data()) != 0) return -1;
        dir = buffer.data();
    }
    if (dir.size() >= size) return -1;
    std::memcpy(directory, dir.c_str(), dir.size() + 1);
    return 0;
}

// Where the catalogue installed with the library lies: relative to the
// library's own file first, so that a tree installed under any prefix finds
// its own, then the data directory configured at build time.
namespace {
std::vector<std::string> directorios_de_datos() {
    std::vector<std::string> directorios;
#ifdef ZORV_DATOS_DESDE_BIBLIOTECA
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Zorv_CargarIdiomaGuardado), &info) != 0 && info.dli_fname != nullptr) {
        const std::string biblioteca = info.dli_fname;
        const auto barra = biblioteca.rfind('/');
        if (barra != std::string::npos)
            directorios.push_back(biblioteca.substr(0, barra + 1) + ZORV_DATOS_DESDE_BIBLIOTECA);
    }
#endif
#ifdef ZORV_DIRECTORIO_DATOS
    directorios.emplace_back(ZORV_DIRECTORIO_DATOS);
#endif
    return directorios;
}
}  // namespace

bool i18n::ruta_catalogo(Directorio& dir, Ruta& ruta) {
    const bool ok = Zorv_DirectorioPrograma(dir.data(), dir.size()) == 0;
    if (!ok) dir[0] = '\0';
    std::snprintf(ruta.data(), ruta.size(), "%s/%s", dir.data(), kNombreCatalogo);
    // A program that keeps no catalogue beside it (one that embeds the
    // library) reads the one installed with the library, so that the
    // library's messages are not empty. A directory set by the program is
    // taken as it is.
    if (!g_directorio_forzado.empty() || existe_catalogo(ruta)) return ok;
    for (const std::string& datos : directorios_de_datos()) {
        if (datos.size() >= dir.size()) continue;
        Ruta candidata{};
        std::snprintf(candidata.data(), candidata.size(), "%s/%s", datos.c_str(), kNombreCatalogo);
        if (!existe_catalogo(candidata)) continue;
        std::memcpy(dir.data(), datos.c_str(), datos.size() + 1);
        ruta = candidata;
        return true;
    }
    return ok;
}

bool i18n::existe_catalogo(const Ruta& ruta) {
    return FileExists(ruta.data(), nullptr) == 1;
}

bool i18n::fuente_dialogo_vacia() {
    std::array<char, kTamValorRegistro> fuente{};
    unsigned tam = 0;
    if (WT_RegReadString(WT_KEY_HKLM, claves::kRunTimeFontKey, claves::kDialogFontValue,
                         reinterpret_cast<unsigned char*>(fuente.data()), kTamValorRegistro, &tam) != 0)
        return true;
    fuente.back() = '\0';
    return fuente[0] == '\0';
}

void i18n::escribir_fuentes(const char* nombre) {
    for (const char* valor : claves::kFontValues)
        WT_RegWriteString(WT_KEY_HKLM, claves::kRunTimeFontKey, valor, nombre);
}

// Its leading digits count; a text that does not start with a digit (a blank
// or a sign before it included) gives 0, and a number too large for an int
// saturates (it is out of range anyway).
bool i18n::leer_indice_guardado(int& indice) {
    std::array<char, 64> clave{};
    clave_idioma(clave);
    std::array<char, kTamValorRegistro> texto{};
    unsigned tam = 0;
    indice = 0;
    if (WT_RegReadString(WT_KEY_HKLM, clave.data(), claves::kLanguageValue,
                         reinterpret_cast<unsigned char*>(texto.data()), kTamValorRegistro, &tam) != 0)
        return false;
    texto.back() = '\0';
    long long valor = 0;
    for (const char* p = texto.data(); *p >= '0' && *p <= '9'; ++p)
        valor = std::min(valor * 10 + (*p - '0'), 2147483647LL);
    indice = static_cast<int>(valor);
    return true;
}

void i18n::guardar_indice(int indice) {
    std::array<char, 64> clave{};
    clave_idioma(clave);
    std::array<char, 16> texto{};
    std::snprintf(texto.data(), texto.size(), "%i", indice);
    WT_RegWriteString(WT_KEY_HKLM, clave.data(), claves::kLanguageValue, texto.data());
}

// Releases the catalogue on every path out of a loading step.
i18n::Catalogo::Catalogo(const Ruta& ruta) : ini_(Ini_New(0)) {
    // An unreadable file counts as one without sections.
    if (ini_ != nullptr && Ini_ReadFromFile(ini_, ruta.data()) < 0) {
        Ini_Dispose(ini_);
        ini_ = Ini_New(0);
    }
}

i18n::Catalogo::~Catalogo() {
    if (ini_ != nullptr) Ini_Dispose(ini_);
}

int i18n::Catalogo::secciones() const {
    if (ini_ == nullptr) return 0;
    return std::clamp(Ini_NumberOfSections(ini_), 0, static_cast<int>(ZORV_MAX_IDIOMAS));
}

const char* i18n::Catalogo::nombre(int n) const {
    char* name = nullptr;
    if (ini_ == nullptr || n < 1 || n > ZORV_MAX_IDIOMAS) return nullptr;
    if (Ini_NthSectionName(ini_, n, &name) <= 0) return nullptr;
    return name;
}

i18n::Carga i18n::cargar_seccion(int indice, const Ruta& ruta, char**& tabla, int& elementos) {
    const Catalogo catalogo(ruta);
    return cargar_seccion(indice, catalogo, tabla, elementos);
}

i18n::Carga i18n::cargar_seccion(int indice, const Catalogo& catalogo, char**& tabla, int& elementos) {
    tabla = nullptr;
    elementos = 0;
    const char* seccion = catalogo.nombre(indice);
    if (seccion == nullptr) return Carga::sin_seccion;
    const int items = std::max(Ini_NumberOfItems(catalogo.ini(), seccion), 0);
    // One spare element so that an empty section still gets an array.
    auto** nueva = static_cast<char**>(std::calloc(static_cast<std::size_t>(items) + 1, sizeof(char*)));
    if (nueva == nullptr) return Carga::sin_memoria;
    // Texts are numbered without gaps: the first number missing ends the table.
    for (int i = 0; i < items; ++i) {
        std::array<char, 16> tag{};
        std::snprintf(tag.data(), tag.size(), "%04d", i);
        char* copia = nullptr;
        if (Ini_GetStringCopy(catalogo.ini(), seccion, tag.data(), &copia) <= 0 || copia == nullptr) break;
        nueva[i] = copia;
    }
    tabla = nueva;
    elementos = items;
    return Carga::ok;
}

char** i18n::tabla_rusa() {
    auto** tabla = static_cast<char**>(std::calloc(ZORV_TEXTOS_RUSO, sizeof(char*)));
    if (tabla == nullptr) return nullptr;
    for (int i = 0; i < ZORV_TEXTOS_RUSO; ++i)
        tabla[i] = i18n::detail::texto_ruso(i);
    return tabla;
}

void i18n::poner_en_uso(char** tabla, int elementos) {
    if (etiqueta != nullptr && etiqueta != tabla) tablas_retiradas().push_back(etiqueta);
    etiqueta = tabla;
    etiqueta_elementos = elementos;
}

int Zorv_NumeroDeIdiomas(int* count) {
    i18n::Directorio dir{};
    i18n::Ruta ruta{};
    int n = 0;
    if (i18n::ruta_catalogo(dir, ruta) && i18n::existe_catalogo(ruta)) n = i18n::Catalogo(ruta).secciones();
    if (count != nullptr) *count = n;
    return 0;
}

int Zorv_ObtenerIdiomas(char* names) {
    if (names == nullptr) return 0;
    i18n::Directorio dir{};
    i18n::Ruta ruta{};
    if (!i18n::ruta_catalogo(dir, ruta) || !i18n::existe_catalogo(ruta)) return 0;
    const i18n::Catalogo catalogo(ruta);
    const int n = catalogo.secciones();
    for (int k = 1; k <= n; ++k) {
        char* slot = names + static_cast<std::size_t>(k - 1) * ZORV_TAM_NOMBRE_IDIOMA;
        const char* nombre = catalogo.nombre(k);
        if (nombre == nullptr) nombre = "";
        std::size_t len = std::min<std::size_t>(std::strlen(nombre), ZORV_TAM_NOMBRE_IDIOMA - 1);
        // Never cut a UTF-8 sequence in half: back up over continuation bytes.
        if (len < std::strlen(nombre))
            while (len > 0 && (static_cast<unsigned char>(nombre[len]) & 0xC0) == 0x80)
                --len;
        std::memcpy(slot, nombre, len);
        slot[len] = '\0';
    }
    return 0;
}

// Loading of the text table from language.ini (or from the built-in Russian
// table), the start-up language dialog, and the shared steps of a language
// switch. Every message here is a fixed English text: while these run there
// may be no text table yet, or the table is the one being replaced.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "i18n/idioma.h"
#include "rt/ini.h"
#include "rt/registry.h"
#include "rt/ui.h"

namespace i18n::detail {
char* texto_ruso(int n);  // i18n/russian_table.cpp
}

namespace {

constexpr const char* kClaveFuentes = "SOFTWARE\\National Instruments\\CVI Run-Time Engine\\cvirte";
// The order in which the font values are rewritten.
constexpr std::array<const char*, 5> kValoresFuente = {"MessageBoxFontName", "AppFontName", "DialogFontName",
                                                       "MenuFontName", "EditorFontName"};
constexpr const char* kFuenteCirilica = "Arial CYR";

constexpr const char* kTituloReinicio = "Restart";
constexpr const char* kTextoReinicio = "You must restart your software\nto apply language configuration";
constexpr const char* kTituloError = "Error";

constexpr const char* kNombreCatalogo = "language.ini";
constexpr const char* kValorIdioma = "Language";

// Registry texts are read into buffers of this size.
constexpr unsigned kTamValorRegistro = 300;

// GetProjectDir asks for 4096 bytes; the path adds "/language.ini".
constexpr std::size_t kTamDirectorio = 4096;
constexpr std::size_t kTamRuta = kTamDirectorio + 32;
constexpr std::size_t kTamMensaje = kTamRuta + 64;

using Directorio = std::array<char, kTamDirectorio>;
using Ruta = std::array<char, kTamRuta>;
using Mensaje = std::array<char, kTamMensaje>;
using ListaIdiomas = std::array<char, ZORV_MAX_IDIOMAS * ZORV_TAM_NOMBRE_IDIOMA>;

std::string g_directorio_forzado;

// Start-up dialog: the ring that AceptarIdioma reads, and the panel that
// holds it.
int g_panel_dialogo = 0;
int g_ring_dialogo = 0;

// Tables replaced by a switch. Something may still hold a text of the old
// table (a label routine that took the array as an argument), so they are
// never freed; the list keeps them reachable to the end, so it is never
// destroyed either.
std::vector<char**>& tablas_retiradas() {
    static auto* tablas = new std::vector<char**>();
    return *tablas;
}

// Releases the catalogue on every path out of a loading step.
class Catalogo {
  public:
    explicit Catalogo(const char* ruta) : ini_(Ini_New(0)) {
        // An unreadable file counts as one without sections.
        if (ini_ != nullptr && Ini_ReadFromFile(ini_, ruta) < 0) {
            Ini_Dispose(ini_);
            ini_ = Ini_New(0);
        }
    }
    ~Catalogo() {
        if (ini_ != nullptr) Ini_Dispose(ini_);
    }
    Catalogo(const Catalogo&) = delete;
    Catalogo& operator=(const Catalogo&) = delete;

    int secciones() const {
        if (ini_ == nullptr) return 0;
        return std::clamp(Ini_NumberOfSections(ini_), 0, static_cast<int>(ZORV_MAX_IDIOMAS));
    }
    // Name of section n (from 1), or null. Sections past the list limit are
    // not offered, so they cannot be chosen either.
    const char* nombre(int n) const {
        char* name = nullptr;
        if (ini_ == nullptr || n < 1 || n > ZORV_MAX_IDIOMAS) return nullptr;
        if (Ini_NthSectionName(ini_, n, &name) <= 0) return nullptr;
        return name;
    }
    IniText get() const { return ini_; }

  private:
    IniText ini_;
};

void mostrar_error(const char* texto) {
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    MessagePopup(kTituloError, texto);
}

// A missing value, or any failure to read it, counts as the empty name.
void leer_fuente_dialogo(std::array<char, kTamValorRegistro>& fuente) {
    fuente.fill('\0');
    unsigned tam = 0;
    if (WT_RegReadString(WT_KEY_HKLM, kClaveFuentes, "DialogFontName", reinterpret_cast<unsigned char*>(fuente.data()),
                         kTamValorRegistro, &tam) != 0)
        fuente.fill('\0');
    fuente.back() = '\0';
}

void escribir_fuentes(const char* nombre) {
    for (const char* valor : kValoresFuente)
        WT_RegWriteString(WT_KEY_HKLM, kClaveFuentes, valor, nombre);
}

void pedir_reinicio() {
    MessagePopup(kTituloReinicio, kTextoReinicio);
}

void clave_idioma(std::array<char, 64>& clave) {
    std::snprintf(clave.data(), clave.size(), "SOFTWARE\\%s\\Language", NOMBRE_PROGRAMA);
}

// Directory and full path of the catalogue. false when the directory is
// unknown; the path then names the file alone.
bool ruta_catalogo(Directorio& dir, Ruta& ruta) {
    const bool ok = Zorv_DirectorioPrograma(dir.data(), dir.size()) == 0;
    if (!ok) dir[0] = '\0';
    std::snprintf(ruta.data(), ruta.size(), "%s/%s", dir.data(), kNombreCatalogo);
    return ok;
}

bool existe_catalogo(const Ruta& ruta) {
    return FileExists(ruta.data(), nullptr) != 0;
}

// The stored choice: its leading digits count; a text that does not start
// with a digit (a blank or a sign before it included) gives 0, and a number
// too large for an int saturates (it is out of range anyway).
bool leer_indice_guardado(int& indice) {
    std::array<char, 64> clave{};
    clave_idioma(clave);
    std::array<char, kTamValorRegistro> texto{};
    unsigned tam = 0;
    indice = 0;
    if (WT_RegReadString(WT_KEY_HKLM, clave.data(), kValorIdioma, reinterpret_cast<unsigned char*>(texto.data()),
                         kTamValorRegistro, &tam) != 0)
        return false;
    texto.back() = '\0';
    long long valor = 0;
    for (const char* p = texto.data(); *p >= '0' && *p <= '9'; ++p)
        valor = std::min(valor * 10 + (*p - '0'), 2147483647LL);
    indice = static_cast<int>(valor);
    return true;
}

void guardar_indice(int indice) {
    std::array<char, 64> clave{};
    clave_idioma(clave);
    std::array<char, 16> texto{};
    std::snprintf(texto.data(), texto.size(), "%i", indice);
    WT_RegWriteString(WT_KEY_HKLM, clave.data(), kValorIdioma, texto.data());
}

// Loads section `indice` into a new table; shows the failure and returns
// null when there is none. The table is not yet put in use.
char** cargar_seccion(int indice, const Directorio& dir, const Ruta& ruta, int& elementos) {
    Catalogo catalogo(ruta.data());
    const char* seccion = catalogo.nombre(indice);
    if (seccion == nullptr) {
        Mensaje texto{};
        std::snprintf(texto.data(), texto.size(), "Language section not found at : %s/%s", dir.data(), kNombreCatalogo);
        mostrar_error(texto.data());
        return nullptr;
    }
    const int items = std::max(Ini_NumberOfItems(catalogo.get(), seccion), 0);
    // One spare element so that an empty section still gets an array.
    auto** tabla = static_cast<char**>(std::calloc(static_cast<std::size_t>(items) + 1, sizeof(char*)));
    if (tabla == nullptr) {
        mostrar_error("Not enough memory");
        return nullptr;
    }
    // Texts are numbered without gaps: the first number missing ends the table.
    for (int i = 0; i < items; ++i) {
        std::array<char, 16> tag{};
        std::snprintf(tag.data(), tag.size(), "%04d", i);
        char* copia = nullptr;
        if (Ini_GetStringCopy(catalogo.get(), seccion, tag.data(), &copia) <= 0 || copia == nullptr) break;
        tabla[i] = copia;
    }
    elementos = items;
    return tabla;
}

void poner_en_uso(char** tabla, int elementos) {
    if (etiqueta != nullptr && etiqueta != tabla) tablas_retiradas().push_back(etiqueta);
    etiqueta = tabla;
    etiqueta_elementos = elementos;
}

char** cargar_ruso() {
    std::array<char, kTamValorRegistro> fuente{};
    leer_fuente_dialogo(fuente);
    if (fuente[0] == '\0') {
        escribir_fuentes(kFuenteCirilica);
        pedir_reinicio();
        return nullptr;
    }
    auto** tabla = static_cast<char**>(std::calloc(ZORV_TEXTOS_RUSO, sizeof(char*)));
    if (tabla == nullptr) {
        mostrar_error("Not enough memory");
        return nullptr;
    }
    for (int i = 0; i < ZORV_TEXTOS_RUSO; ++i)
        tabla[i] = i18n::detail::texto_ruso(i);
    poner_en_uso(tabla, ZORV_TEXTOS_RUSO);
    return tabla;
}

// The language ring and its two buttons, as both language dialogs lay them
// out. Returns the panel (negative on failure).
struct Dialogo {
    int panel = -1;
    int ring = 0;
    int aceptar = 0;
    int cancelar = 0;
};

Dialogo crear_dialogo(const char* titulo, const char* texto_aceptar, const char* texto_cancelar) {
    Dialogo d;
    d.panel = NewPanel(0, titulo, VAL_AUTO_CENTER, VAL_AUTO_CENTER, 120, 220);
    if (d.panel < 0) return d;
    d.ring = NewCtrl(d.panel, CTRL_MENU_RING, "", 25, 35);
    SetCtrlAttribute(d.panel, d.ring, ATTR_WIDTH, 150);
    d.aceptar = NewCtrl(d.panel, CTRL_COMMAND_BUTTON, texto_aceptar, 80, 25);
    SetCtrlAttribute(d.panel, d.aceptar, ATTR_WIDTH, 75);
    d.cancelar = NewCtrl(d.panel, CTRL_COMMAND_BUTTON, texto_cancelar, 80, 120);
    SetCtrlAttribute(d.panel, d.cancelar, ATTR_WIDTH, 75);
    return d;
}

// Fills the ring with the catalogue's sections; the item value is the
// section's index.
void llenar_lista(const Dialogo& d) {
    ListaIdiomas nombres{};
    int cuantos = 0;
    Zorv_ObtenerIdiomas(nombres.data());
    Zorv_NumeroDeIdiomas(&cuantos);
    cuantos = std::clamp(cuantos, 0, static_cast<int>(ZORV_MAX_IDIOMAS));
    for (int k = 1; k <= cuantos; ++k)
        InsertListItem(d.panel, d.ring, -1, &nombres[static_cast<std::size_t>(k - 1) * ZORV_TAM_NOMBRE_IDIOMA], k);
}

}  // namespace

void i18n::set_program_dir_override(const char* directory) {
    g_directorio_forzado = directory != nullptr ? directory : "";
}

int Zorv_DirectorioPrograma(char* directory, std::size_t size) {
    if (directory == nullptr || size == 0) return -1;
    directory[0] = '\0';
    std::string dir = g_directorio_forzado;
    if (dir.empty()) {
        Directorio buffer{};
        if (GetProjectDir(buffer.data()) < 0) return -1;
        buffer.back() = '\0';
        dir = buffer.data();
    }
    if (dir.size() >= size) return -1;
    std::memcpy(directory, dir.c_str(), dir.size() + 1);
    return 0;
}

int Zorv_NumeroDeIdiomas(int* count) {
    Directorio dir{};
    Ruta ruta{};
    int n = 0;
    if (ruta_catalogo(dir, ruta) && existe_catalogo(ruta)) n = Catalogo(ruta.data()).secciones();
    if (count != nullptr) *count = n;
    return 0;
}

int Zorv_ObtenerIdiomas(char* names) {
    if (names == nullptr) return 0;
    Directorio dir{};
    Ruta ruta{};
    if (!ruta_catalogo(dir, ruta) || !existe_catalogo(ruta)) return 0;
    Catalogo catalogo(ruta.data());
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

int AceptarIdioma(int panel, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
                  int /*eventData2*/) {
    if (event != EVENT_COMMIT) return 0;
    int indice = 0;
    if (GetCtrlVal(panel, g_ring_dialogo, &indice) < 0) indice = 0;
    DiscardPanel(panel);
    g_panel_dialogo = 0;
    QuitUserInterface(indice);
    return 0;
}

int Salir_de_Instalacion(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
                         int /*eventData2*/) {
    if (event == EVENT_COMMIT) QuitUserInterface(-1);
    return 0;
}

int Zorv_SeleccionarIdioma(int* index) {
    Dialogo d = crear_dialogo("Idioma / Language", "OK", "Quit");
    int resultado = -1;
    if (d.panel >= 0) {
        g_panel_dialogo = d.panel;
        g_ring_dialogo = d.ring;
        SetCtrlAttribute(d.panel, d.aceptar, ATTR_CALLBACK_FUNCTION_POINTER, AceptarIdioma);
        SetCtrlAttribute(d.panel, d.cancelar, ATTR_CALLBACK_FUNCTION_POINTER, Salir_de_Instalacion);
        DisplayPanel(d.panel);
        llenar_lista(d);
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        resultado = RunUserInterface();
        // A loop that failed (rather than being ended by a button) is taken
        // as quitting: nothing is stored and the caller gives up.
        if (resultado < 0) resultado = -1;
        // Quit leaves the dialog up; take it down so that a caller that goes
        // on (rather than ending the program) is not left with it.
        if (g_panel_dialogo > 0) {
            DiscardPanel(g_panel_dialogo);
            g_panel_dialogo = 0;
        }
    }
    if (index != nullptr) *index = resultado;
    return resultado;
}

int Zorv_Modificar_Idioma_Seleccionado(void) {
    Dialogo d = crear_dialogo(Zorv_Texto(341), Zorv_Texto(10), Zorv_Texto(86));
    if (d.panel < 0) return -1;
    DisplayPanel(d.panel);
    llenar_lista(d);
    InstallPopup(d.panel);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    int resultado = -1;
    for (;;) {
        int panel = 0;
        int control = 0;
        // A waiting call that brings no event means the event source is
        // gone; taking that as a cancel keeps us from spinning here.
        const int evento = GetUserEvent(GET_USER_EVENT_WAIT, &panel, &control);
        if (evento <= 0) break;
        if (evento != EVENT_COMMIT || panel != d.panel) continue;
        if (control == d.cancelar) break;
        if (control == d.aceptar) {
            if (GetCtrlVal(d.panel, d.ring, &resultado) < 0) resultado = -1;
            break;
        }
    }
    RemovePopup(0);
    DiscardPanel(d.panel);
    return resultado;
}

namespace {

// The two checks that come before any catalogue is read, at start-up and at a
// switch: the fonts must be the catalogue's (the engine takes them only at its
// start, so a change asks for a restart), and the file must be there. False
// when either failed, with its message shown.
bool catalogo_utilizable(Directorio& dir, Ruta& ruta) {
    std::array<char, kTamValorRegistro> fuente{};
    leer_fuente_dialogo(fuente);
    if (fuente[0] != '\0') {
        escribir_fuentes("");
        pedir_reinicio();
        return false;
    }
    ruta_catalogo(dir, ruta);
    if (!existe_catalogo(ruta)) {
        Mensaje texto{};
        std::snprintf(texto.data(), texto.size(), "File not found : %s", ruta.data());
        mostrar_error(texto.data());
        return false;
    }
    return true;
}

}  // namespace

char** Zorv_AsignarIdioma(void) {
    if (ZORV_Idioma_RUSO == 1) return cargar_ruso();

    Directorio dir{};
    Ruta ruta{};
    if (!catalogo_utilizable(dir, ruta)) return nullptr;

    int secciones = 0;
    Zorv_NumeroDeIdiomas(&secciones);
    int indice = 0;
    if (!leer_indice_guardado(indice) || indice < 1 || indice > secciones) {
        if (Zorv_SeleccionarIdioma(&indice) == -1) return nullptr;
        // Stored before loading: a failure below leaves the choice, and the
        // next start checks it against the catalogue again.
        guardar_indice(indice);
    }

    int elementos = 0;
    char** tabla = cargar_seccion(indice, dir, ruta, elementos);
    if (tabla == nullptr) return nullptr;
    poner_en_uso(tabla, elementos);
    return tabla;
}

int Zorv_CambiarIdioma(int index) {
    Directorio dir{};
    Ruta ruta{};
    if (!catalogo_utilizable(dir, ruta)) return 0;

    // Stored whatever the catalogue holds: an index it lacks is caught by
    // the start-up check, which then asks for a language.
    guardar_indice(index);

    int elementos = 0;
    char** tabla = cargar_seccion(index, dir, ruta, elementos);
    if (tabla == nullptr) return 0;
    poner_en_uso(tabla, elementos);
    return 1;
}

// Password store: the dialog and the five operations over the settings store.
#include "zorv/claves.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/registry.h"
#include "ui/ui.h"

namespace {

constexpr const char* kValorClave = "Main";
// What the store and a typed entry are read into.
constexpr std::size_t kTamTexto = 300;
constexpr std::string_view kPrefijoHash = "$argon2";
// A text field gives back at most this many characters of what was typed:
// an entry that fills them may have been cut, and a password cut to them
// would be unlocked by its first characters alone. Such an entry is refused,
// so a password has at most kLargoLeido - 1 characters.
constexpr std::size_t kLargoLeido = 255;

int g_boton_aceptar = 0;
int g_boton_salir = 0;

using Texto = std::array<char, kTamTexto>;

// A typed entry, wiped when it goes out of scope.
struct Entrada {
    Texto texto{};
    Entrada() = default;
    Entrada(const Entrada&) = delete;
    Entrada& operator=(const Entrada&) = delete;
    ~Entrada() { sodium_memzero(texto.data(), texto.size()); }
    std::string_view vista() const { return texto.data(); }
    bool vacia() const { return texto[0] == '\0'; }
    bool cabe() const { return vista().size() < kLargoLeido; }
};

std::string clave_programa() {
    return std::string("SOFTWARE\\") + NOMBRE_PROGRAMA;
}

class Cursor {
  public:
    Cursor() { SetMouseCursor(VAL_HOUR_GLASS_CURSOR); }
    ~Cursor() { SetMouseCursor(VAL_DEFAULT_CURSOR); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
};

// The stored text; "" when it cannot be read (no password, or one that
// matches nothing).
std::string leer_guardado() {
    Cursor ocupado;
    Texto texto{};
    unsigned tam = 0;
    if (WT_RegReadString(WT_KEY_HKLM, clave_programa().c_str(), kValorClave,
                         reinterpret_cast<unsigned char*>(texto.data()), kTamTexto, &tam) != 0)
        return {};
    return texto.data();
}

void escribir_guardado(const char* texto) {
    Cursor ocupado;
    WT_RegWriteString(WT_KEY_HKLM, clave_programa().c_str(), kValorClave, texto);
}

// The older form: the characters from the last to the first, each as its
// signed 8-bit code less its position, in at least three digits ("%03d":
// a negative difference is a minus sign and two digits).
std::string forma_antigua(std::string_view clave) {
    std::string forma;
    for (std::size_t i = clave.size(); i-- > 0;) {
        std::array<char, 16> pieza{};
        std::snprintf(pieza.data(), pieza.size(), "%03d",
                      static_cast<int>(static_cast<signed char>(clave[i])) - static_cast<int>(i));
        forma += pieza.data();
    }
    return forma;
}

bool sodio_listo() {
    static const bool listo = sodium_init() >= 0;
    return listo;
}

// The Argon2id string of the password; "" when it cannot be made.
std::string hash_de(std::string_view clave) {
    Cursor ocupado;
    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (!sodio_listo() || crypto_pwhash_str(hash.data(), clave.data(), clave.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                            crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return hash.data();
}

enum class Cotejo { distinta, igual, igual_forma_antigua };

Cotejo cotejar(std::string_view clave, const std::string& guardado) {
    if (guardado.empty()) return Cotejo::distinta;
    if (std::string_view(guardado).starts_with(kPrefijoHash)) {
        Cursor ocupado;
        return sodio_listo() && crypto_pwhash_str_verify(guardado.c_str(), clave.data(), clave.size()) == 0
                   ? Cotejo::igual
                   : Cotejo::distinta;
    }
    std::string antigua = forma_antigua(clave);
    const bool igual = antigua == guardado;
    sodium_memzero(antigua.data(), antigua.size());
    return igual ? Cotejo::igual_forma_antigua : Cotejo::distinta;
}

// Checks the entry against the store; a right entry against the older form
// replaces it with the hash, so the store no longer holds anything from
// which the password can be read back.
bool comprobar(std::string_view clave) {
    const Cotejo c = cotejar(clave, leer_guardado());
    if (c == Cotejo::igual_forma_antigua) {
        const std::string hash = hash_de(clave);
        if (!hash.empty()) escribir_guardado(hash.c_str());
    }
    return c != Cotejo::distinta;
}

void mensaje_clave_incorrecta() {
    MessagePopup(Zorv_Texto(kTextoError), Zorv_Texto(kTextoContrasenaIncorrecta));
}

struct Campo {
    int texto;
    int top;
};

// The dialog with its fields, shown as a modal pop-up with the first field
// active; removed and discarded when it goes out of scope.
class Dialogo {
  public:
    Dialogo(std::initializer_list<Campo> campos, int alto) {
        Cursor ocupado;
        panel_ = BuildPASSWORD(0);
        if (panel_ < 0) return;
        aceptar_ = g_boton_aceptar;
        salir_ = g_boton_salir;
        for (const Campo& c : campos) {
            const int campo = PasswordCtrl_Create(panel_, Zorv_Texto(c.texto), c.top, 30);
            SetCtrlAttribute(panel_, campo, ATTR_WIDTH, 100);
            campos_.push_back(campo);
        }
        if (campos_.size() == 1) {
            DiscardCtrl(panel_, aceptar_);
            aceptar_ = 0;
        }
        SetPanelAttribute(panel_, ATTR_PANEL_HEIGHT, alto);
        SetPanelAttribute(panel_, ATTR_PANEL_TOP, VAL_AUTO_CENTER);
        SetPanelAttribute(panel_, ATTR_PANEL_LEFT, VAL_AUTO_CENTER);
        InstallPopup(panel_);
        if (!campos_.empty()) SetActiveCtrl(panel_, campos_.front());
    }
    ~Dialogo() {
        if (panel_ < 0) return;
        if (GetActivePanel() == panel_) RemovePopup(0);
        DiscardPanel(panel_);
    }
    Dialogo(const Dialogo&) = delete;
    Dialogo& operator=(const Dialogo&) = delete;

    bool construido() const { return panel_ >= 0; }

    // Waits until the exit button, the accept button or (when `campo_acepta`)
    // the single field's Enter gives a commit. True when it was not the exit
    // button; a loop with nothing left to wait for counts as the exit.
    bool esperar(bool campo_acepta) {
        for (;;) {
            int panel = 0;
            int control = 0;
            if (GetUserEvent(GET_USER_EVENT_WAIT, &panel, &control) < 0) return false;
            if (panel != panel_) continue;
            if (control == salir_) return false;
            if ((aceptar_ != 0 && control == aceptar_) || (campo_acepta && control == campos_.front())) return true;
        }
    }
    // One more pending event, without waiting: true unless it came from the
    // exit button.
    bool sin_salida_pendiente() {
        int panel = 0;
        int control = 0;
        return !(GetUserEvent(GET_USER_EVENT_NO_WAIT, &panel, &control) == EVENT_COMMIT && panel == panel_ &&
                 control == salir_);
    }
    void leer(std::size_t n, Entrada& e) const {
        e.texto[0] = '\0';
        if (n < campos_.size()) PasswordCtrl_GetAttribute(panel_, campos_[n], ATTR_PASSWORD_VAL, e.texto.data());
    }

  private:
    int panel_ = -1;
    int aceptar_ = 0;
    int salir_ = 0;
    std::vector<int> campos_;
};

// Asks for the password in one field; false when cancelled.
bool preguntar(Entrada& clave) {
    Dialogo d({{kTextoContrasena, 30}}, 80);
    if (!d.construido()) return false;
    const bool aceptado = d.esperar(true);
    d.leer(0, clave);
    return d.sin_salida_pendiente() && aceptado;
}

}  // namespace

int BuildPASSWORD(int parent) {
    const int panel = NewPanel(parent, Zorv_Texto(kTextoContrasena), VAL_AUTO_CENTER, VAL_AUTO_CENTER, 130, 300);
    if (panel < 0) return panel;
    g_boton_aceptar = NewCtrl(panel, CTRL_COMMAND_BUTTON, Zorv_Texto(kTextoAceptar), 70, 200);
    g_boton_salir = NewCtrl(panel, CTRL_COMMAND_BUTTON, Zorv_Texto(kTextoSalir), 25, 200);
    for (int boton : {g_boton_aceptar, g_boton_salir}) {
        SetCtrlAttribute(panel, boton, ATTR_WIDTH, 75);
        SetCtrlAttribute(panel, boton, ATTR_HEIGHT, 30);
    }
    SetPanelAttribute(panel, ATTR_CLOSE_CTRL, g_boton_salir);
    return panel;
}

int Zorv_GEN_Existe_Password(void) {
    return leer_guardado().empty() ? 0 : 1;
}

int Zorv_GEN_Verificar_Password(void) {
    if (Zorv_GEN_Existe_Password() == 0) return 0;
    Entrada clave;
    if (!preguntar(clave)) return -1;
    if (clave.cabe() && comprobar(clave.vista())) return 0;
    mensaje_clave_incorrecta();
    return -1;
}

int Zorv_GEN_Eliminar_Password(void) {
    if (Zorv_GEN_Existe_Password() == 0) return 0;
    Entrada clave;
    if (!preguntar(clave)) return -1;
    if (!clave.cabe() || !comprobar(clave.vista())) {
        mensaje_clave_incorrecta();
        return -1;
    }
    escribir_guardado("");
    return 1;
}

int Zorv_GEN_Annadir_Password(void) {
    if (Zorv_GEN_Existe_Password() != 0) return -1;
    Entrada clave;
    Entrada repetida;
    {
        Dialogo d({{kTextoContrasena, 30}, {kTextoRepetirContrasena, 80}}, 130);
        if (!d.construido()) return 0;
        const bool aceptado = d.esperar(false);
        d.leer(0, clave);
        d.leer(1, repetida);
        if (!aceptado) return 0;
    }
    if (clave.vacia() || repetida.vacia() || !clave.cabe() || !repetida.cabe() || clave.vista() != repetida.vista()) {
        mensaje_clave_incorrecta();
        return 0;
    }
    const std::string hash = hash_de(clave.vista());
    if (hash.empty()) return 0;
    escribir_guardado(hash.c_str());
    return 1;
}

int Zorv_GEN_Modificar_Password(void) {
    if (Zorv_GEN_Existe_Password() == 0) return 0;
    Entrada actual;
    Entrada nueva;
    Entrada repetida;
    {
        Dialogo d({{kTextoContrasena, 30}, {kTextoNuevaContrasena, 80}, {kTextoRepetirContrasena, 130}}, 180);
        if (!d.construido()) return -1;
        const bool aceptado = d.esperar(false);
        d.leer(0, actual);
        d.leer(1, nueva);
        d.leer(2, repetida);
        if (!aceptado) return -1;
    }
    if (nueva.vacia() || repetida.vacia() || !actual.cabe() || !nueva.cabe() || !repetida.cabe() ||
        nueva.vista() != repetida.vista() || cotejar(actual.vista(), leer_guardado()) == Cotejo::distinta) {
        mensaje_clave_incorrecta();
        return -1;
    }
    const std::string hash = hash_de(nueva.vista());
    if (hash.empty()) return -1;
    escribir_guardado(hash.c_str());
    return 1;
}

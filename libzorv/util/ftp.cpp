// FTP transfer of a database: the confirmation, the ZIP archive (libzip) and
// its way to and from the server (libcurl's multi interface, driven by the
// event loop so that the user interface lives while the archive travels).
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engines/emergentes.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "rt/files.h"
#include "rt/io.h"
#include "rt/registry.h"
#include "rt/unique_fd.h"
#include "ui/ui.h"
#include "util/ftp_archivo.h"
#include "zorv/ftp.h"
#include "zorv/registro.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitulo = "FTP Service";
constexpr const char* kPregunta =
    "Do you really want to use the FTP connection to upload/download your database?\nIf not sure, answer NO.";
constexpr const char* kNoUsado = "FTP not used";
// The maker's fixed login: the default of both the user and the password.
constexpr const char* kAccesoDeFabrica = "QZB_Mervolin";
constexpr int kPuertoFtp = 21;
// Suffix of the name under which an upload travels until it is complete.
constexpr const char* kSufijoTemporal = ".part";

constexpr long kSegundosConexion = 20;
constexpr long kSegundosRespuesta = 30;
constexpr long kSegundosSinAvance = 30;
constexpr double kRefrescoProgreso = 0.25;
constexpr std::size_t kTrozo = 64 * 1024;

bool g_cancelado = false;
bool g_en_curso = false;

void avisar(const std::string& texto) {
    MessagePopup(kTitulo, texto.c_str());
}

// ---- Names and places ---------------------------------------------------------------------------

// The database is named, not pathed: its name also names the archive on the
// server and goes into FTP commands.
bool nombre_simple(std::string_view n) {
    if (n.empty() || n.size() > 255 || n == "." || n == "..") return false;
    return std::none_of(n.begin(), n.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '/' || c == '\\'; });
}

// datos.mdb travels as datos.zip. A name without a three-character
// extension, or one already ending in "zip" (which would name the database
// itself), gets ".zip" appended.
std::string nombre_del_archivo(std::string_view n) {
    std::string archivo;
    if (n.size() >= 4 && n[n.size() - 4] == '.') archivo = std::string(n.substr(0, n.size() - 3)) + "zip";
    if (archivo.empty() || archivo == n) archivo = std::string(n) + ".zip";
    return archivo;
}

// The data directory from the program's directory; an absolute one stands as
// given (the path join replaces the base).
bool directorio_de_datos(const char* directorio, fs::path* destino) {
    std::string d = directorio;
    std::replace(d.begin(), d.end(), '\\', '/');
    if (!d.empty() && d.front() == '/') {
        *destino = d;
        return true;
    }
    std::array<char, 4096> programa{};
    if (GetProjectDir(programa.data()) != 0 || programa[0] == '\0') return false;
    *destino = fs::path(programa.data()) / d;
    return true;
}

// A temporary file beside `junto_a`, named so that the next transfer can
// tell it from a write in progress and remove it when its writer was killed.
rt::UniqueFd temporal_junto_a(const fs::path& junto_a, std::string* ruta) {
    return rt::create_temp_beside(junto_a.string(), ruta);
}

// Flushed to the disk and renamed over `destino`; the temporary goes on
// failure.
bool colocar(rt::UniqueFd fd, const std::string& temporal, const fs::path& destino) {
    return rt::commit_temp(std::move(fd), temporal, destino.string());
}

// ---- The server ---------------------------------------------------------------------------------

struct Servidor {
    std::string host;
    int puerto = kPuertoFtp;
    std::string usuario;
    std::string clave;
    std::uint64_t limite = zorv::detail::kMaximoBaseFtp;

    Servidor() = default;
    Servidor(const Servidor&) = delete;
    Servidor& operator=(const Servidor&) = delete;
    ~Servidor() { explicit_bzero(clave.data(), clave.size()); }
};

// A host name or an address; anything that could change the URL is refused.
bool host_valido(std::string_view h) {
    return !h.empty() && std::all_of(h.begin(), h.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || c == ':';
    });
}

// A setting that is not there takes the default; one that cannot be read is
// an error.
bool leer_texto(const char* valor, const char* por_defecto, std::string* destino) {
    std::array<char, ZORV_REG_TEXTO> texto{};
    const int estado = Zorv_GEN_Leer_char_REG(ZORV_FTP_SUBCLAVE, valor, texto.data());
    if (estado == WT_ERR_KEY_NOT_FOUND || estado == WT_ERR_VALUE_NOT_FOUND) {
        *destino = por_defecto;
        return true;
    }
    *destino = texto.data();
    explicit_bzero(texto.data(), texto.size());
    return estado == 0;
}

std::string leer_servidor(Servidor* s) {
    const std::string donde = std::string("SOFTWARE\\") + NOMBRE_PROGRAMA + "\\" + ZORV_FTP_SUBCLAVE;
    if (!leer_texto(ZORV_FTP_SERVIDOR, "", &s->host))
        return "The setting \"" ZORV_FTP_SERVIDOR "\" under " + donde + " cannot be read.";
    if (s->host.empty())
        return "No FTP server is set: write its host name as the text value \"" ZORV_FTP_SERVIDOR "\" under " + donde +
               ".";
    if (!host_valido(s->host)) return "The FTP server name \"" + s->host + "\" is not a host name or an address.";
    int puerto = 0;
    Zorv_GEN_Leer_int_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_PUERTO, &puerto);
    if (puerto == 0) puerto = kPuertoFtp;
    if (puerto < 1 || puerto > 65535)
        return "The FTP port " + std::to_string(puerto) + " set under " + donde + " is not a port number.";
    s->puerto = puerto;
    int maximo = 0;
    Zorv_GEN_Leer_int_REG(ZORV_FTP_SUBCLAVE, ZORV_FTP_MAXIMO, &maximo);
    if (maximo < 0)
        return "The largest database " + std::to_string(maximo) + " MiB set under " + donde + " is not a size.";
    if (maximo > 0) s->limite = static_cast<std::uint64_t>(maximo) << 20;
    if (!leer_texto(ZORV_FTP_USUARIO, kAccesoDeFabrica, &s->usuario))
        return "The setting \"" ZORV_FTP_USUARIO "\" under " + donde + " cannot be read.";
    if (!leer_texto(ZORV_FTP_CLAVE, kAccesoDeFabrica, &s->clave))
        return "The setting \"" ZORV_FTP_CLAVE "\" under " + donde + " cannot be read.";
    return {};
}

// ---- The progress pop-up ------------------------------------------------------------------------

int cancelar_ftp(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) g_cancelado = true;
    return 0;
}

std::string en_kb(curl_off_t bytes) {
    return std::to_string((bytes + 1023) / 1024) + " kB";
}

class Progreso {
  public:
    explicit Progreso(std::string que) : que_(std::move(que)) {
        g_cancelado = false;
        panel_ = NewPanel(0, kTitulo, VAL_AUTO_CENTER, VAL_AUTO_CENTER, 88, 298);
        if (panel_ < 0) return;
        mensaje_ = NewCtrl(panel_, CTRL_TEXT_MSG, que_.c_str(), 15, 20);
        SetCtrlAttribute(panel_, mensaje_, ATTR_WIDTH, 258);
        SetCtrlAttribute(panel_, mensaje_, ATTR_HEIGHT, 35);
        const int boton = NewCtrl(panel_, CTRL_COMMAND_BUTTON, Zorv_Texto(kTextoCancelar), 54, 213);
        SetCtrlAttribute(panel_, boton, ATTR_WIDTH, 75);
        SetCtrlAttribute(panel_, boton, ATTR_CALLBACK_FUNCTION_POINTER, cancelar_ftp);
        SetPanelAttribute(panel_, ATTR_CLOSE_ITEM_VISIBLE, 1);
        SetPanelAttribute(panel_, ATTR_CLOSE_CTRL, boton);
        InstallPopup(panel_);
    }
    ~Progreso() { zorv::detail::quitar_popup(panel_); }
    Progreso(const Progreso&) = delete;
    Progreso& operator=(const Progreso&) = delete;

    void mostrar(curl_off_t hecho, curl_off_t total) {
        const double ahora = Timer();
        if (ahora - ultimo_ < kRefrescoProgreso) return;
        ultimo_ = ahora;
        std::string texto = que_ + "\n" + en_kb(hecho);
        if (total > 0) texto += " of " + en_kb(total);
        SetCtrlVal(panel_, mensaje_, texto.c_str());
    }

  private:
    std::string que_;
    int panel_ = 0;
    int mensaje_ = 0;
    double ultimo_ = -1e300;
};

// ---- One FTP session ----------------------------------------------------------------------------

struct Lista {
    curl_slist* l = nullptr;
    Lista() = default;
    Lista(const Lista&) = delete;
    Lista& operator=(const Lista&) = delete;
    ~Lista() { curl_slist_free_all(l); }
    void anadir(const std::string& s) {
        if (curl_slist* n = curl_slist_append(l, s.c_str())) l = n;
    }
};

// An easy handle run through a multi handle whose sockets and timer are
// those of the event loop: the wait sleeps on the window system, the timers
// and curl's sockets at once, and curl's connection stays cached between the
// transfers of one session.
class Sesion {
  public:
    explicit Sesion(const Servidor& s) : servidor_(s) {
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
        if (multi_ == nullptr || easy_ == nullptr) return;
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, al_socket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, al_plazo);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }
    ~Sesion() {
        if (anadido_) curl_multi_remove_handle(multi_, easy_);
        if (easy_ != nullptr) curl_easy_cleanup(easy_);
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
        for (int fd : vigilados_)
            rt::io_remove(fd);
    }
    Sesion(const Sesion&) = delete;
    Sesion& operator=(const Sesion&) = delete;

    bool valida() const { return multi_ != nullptr && easy_ != nullptr; }

    // The options every transfer of the session shares, then the URL of
    // `remoto` (a name in the login directory; "" for the directory itself).
    void preparar(const std::string& remoto) {
        curl_easy_reset(easy_);
        error_[0] = '\0';
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_.data());
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_USERNAME, servidor_.usuario.c_str());
        curl_easy_setopt(easy_, CURLOPT_PASSWORD, servidor_.clave.c_str());
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, kSegundosConexion);
        curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT, kSegundosRespuesta);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, kSegundosSinAvance);
        curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, al_progreso);
        curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, al_abrir_socket);
        const bool ipv6 = servidor_.host.find(':') != std::string::npos;
        std::string url = "ftp://" + (ipv6 ? "[" + servidor_.host + "]" : servidor_.host) + ":" +
                          std::to_string(servidor_.puerto) + "/";
        if (char* e = curl_easy_escape(easy_, remoto.data(), static_cast<int>(remoto.size()))) {
            url += e;
            curl_free(e);
        }
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    }

    CURL* easy() { return easy_; }

    // Runs the transfer set on easy() to its end, or until the pop-up's
    // Cancel; the progress goes to `progreso`. CURLE_ABORTED_BY_CALLBACK
    // stands for a cancel.
    CURLcode ejecutar(Progreso& progreso) {
        hecho_ = false;
        plazo_ = -1;
        hechos_ = total_ = 0;
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return CURLE_FAILED_INIT;
        anadido_ = true;
        while (!hecho_ && !g_cancelado) {
            const double hasta = plazo_ < 0 ? Timer() + 1.0 : plazo_;
            cambio_ = false;
            if (rt::ui_process_events_until(hasta, parar, this) == 0) {
                plazo_ = -1;
                int corriendo = 0;
                curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &corriendo);
                recoger();
            }
            progreso.mostrar(hechos_, total_);
        }
        curl_multi_remove_handle(multi_, easy_);
        anadido_ = false;
        return hecho_ ? resultado_ : CURLE_ABORTED_BY_CALLBACK;
    }

    // What went wrong, in curl's words.
    std::string error(CURLcode r) const {
        return error_[0] != '\0' ? std::string(error_.data()) : std::string(curl_easy_strerror(r));
    }

  private:
    // libcurl waits for the server's last answer of an upload without
    // returning to the loop. With the system's large send buffers a whole
    // archive "leaves" at once and that wait lasts the whole transfer, with
    // the window frozen and Cancel out of reach; a modest buffer keeps the
    // upload inside the loop until the server has nearly all of it.
    static int al_abrir_socket(void*, curl_socket_t s, curlsocktype) {
        constexpr int kBufferEnvio = 256 * 1024;
        ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &kBufferEnvio, sizeof kBufferEnvio);
        return CURL_SOCKOPT_OK;
    }

    static int al_socket(CURL*, curl_socket_t s, int what, void* yo, void*) {
        auto* self = static_cast<Sesion*>(yo);
        auto& v = self->vigilados_;
        if (what == CURL_POLL_REMOVE) {
            rt::io_remove(s);
            v.erase(std::remove(v.begin(), v.end(), s), v.end());
            return 0;
        }
        short eventos = 0;
        if ((what & CURL_POLL_IN) != 0) eventos |= POLLIN;
        if ((what & CURL_POLL_OUT) != 0) eventos |= POLLOUT;
        rt::io_add(s, eventos, al_descriptor, self);
        if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(s);
        return 0;
    }

    static int al_plazo(CURLM*, long ms, void* yo) {
        auto* self = static_cast<Sesion*>(yo);
        self->plazo_ = ms < 0 ? -1 : Timer() + static_cast<double>(ms) / 1000.0;
        self->cambio_ = true;
        return 0;
    }

    static void al_descriptor(int fd, short revents, void* yo) {
        auto* self = static_cast<Sesion*>(yo);
        int eventos = 0;
        if ((revents & (POLLIN | POLLPRI | POLLHUP)) != 0) eventos |= CURL_CSELECT_IN;
        if ((revents & POLLOUT) != 0) eventos |= CURL_CSELECT_OUT;
        if ((revents & (POLLERR | POLLNVAL)) != 0) eventos |= CURL_CSELECT_ERR;
        // A descriptor closed behind curl's back would be reported for ever.
        if ((revents & POLLNVAL) != 0) rt::io_remove(fd);
        int corriendo = 0;
        curl_multi_socket_action(self->multi_, fd, eventos, &corriendo);
        self->cambio_ = true;
        self->recoger();
    }

    static int al_progreso(void* yo, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
        auto* self = static_cast<Sesion*>(yo);
        self->hechos_ = std::max(dlnow, ulnow);
        self->total_ = std::max(dltotal, ultotal);
        return g_cancelado ? 1 : 0;
    }

    static bool parar(void* yo) {
        const auto* self = static_cast<const Sesion*>(yo);
        return self->cambio_ || self->hecho_ || g_cancelado;
    }

    void recoger() {
        int quedan = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &quedan)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
                hecho_ = true;
                resultado_ = m->data.result;
            }
        }
    }

    const Servidor& servidor_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    bool anadido_ = false;
    bool hecho_ = false;
    bool cambio_ = false;
    CURLcode resultado_ = CURLE_OK;
    double plazo_ = -1;
    curl_off_t hechos_ = 0;
    curl_off_t total_ = 0;
    std::vector<int> vigilados_;
    std::array<char, CURL_ERROR_SIZE> error_{};
};

void iniciar_curl() {
    static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)iniciado;
}

// ---- The archive --------------------------------------------------------------------------------

std::string error_zip(int codigo) {
    zip_error_t e;
    zip_error_init_with_code(&e, codigo);
    std::string texto = zip_error_strerror(&e);
    zip_error_fini(&e);
    return texto;
}

// A fresh archive holding the database under its own name. libzip writes it
// beside the old one and renames it into place when done.
std::string empaquetar(const fs::path& base, const std::string& nombre, const fs::path& archivo) {
    std::error_code ec;
    if (!fs::is_regular_file(base, ec)) return "The database " + base.string() + " does not exist.";
    int codigo = 0;
    zip_t* za = zip_open(archivo.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
    if (za == nullptr) return "The archive " + archivo.string() + " cannot be made: " + error_zip(codigo);
    zip_source_t* fuente = zip_source_file(za, base.c_str(), 0, -1);
    if (fuente == nullptr || zip_file_add(za, nombre.c_str(), fuente, ZIP_FL_OVERWRITE) < 0) {
        const std::string texto = zip_strerror(za);
        if (fuente != nullptr) zip_source_free(fuente);
        zip_discard(za);
        return "The database cannot be packed: " + texto;
    }
    if (zip_close(za) != 0) {
        const std::string texto = zip_strerror(za);
        zip_discard(za);
        return "The archive " + archivo.string() + " cannot be written: " + texto;
    }
    return {};
}

struct ZipLeido {
    zip_t* za = nullptr;
    ~ZipLeido() {
        if (za != nullptr) zip_discard(za);
    }
};

std::string en_mib(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

// A regular file by the attributes the archive gives it: Unix mode bits
// when it was made on Unix (a symbolic link, a directory or a device is
// not), the directory flag otherwise; a name ending in '/' is a directory.
bool es_fichero_regular(zip_t* za, zip_uint64_t indice, const char* nombre) {
    const std::string_view n = nombre != nullptr ? nombre : "";
    if (n.empty() || n.back() == '/') return false;
    zip_uint8_t sistema = 0;
    zip_uint32_t atributos = 0;
    if (zip_file_get_external_attributes(za, indice, 0, &sistema, &atributos) != 0) return false;
    if (sistema == ZIP_OPSYS_UNIX) {
        const zip_uint32_t tipo = (atributos >> 16) & S_IFMT;
        return tipo == S_IFREG || tipo == 0;
    }
    constexpr zip_uint32_t kDirectorioDos = 0x10;
    return (atributos & kDirectorioDos) == 0;
}

}  // namespace

namespace zorv::detail {

std::int64_t entrada_de_la_base(zip* za, const std::string& nombre, std::uint64_t limite, std::string* fallo) {
    // The exact name, as stored. Two entries of one name do not get here:
    // libzip refuses such an archive when it opens it.
    const zip_int64_t indice = zip_name_locate(za, nombre.c_str(), ZIP_FL_ENC_RAW);
    if (indice < 0) {
        *fallo = "The archive from the server does not hold " + nombre + ".";
        return -1;
    }
    const auto i = static_cast<zip_uint64_t>(indice);
    if (!es_fichero_regular(za, i, nombre.c_str())) {
        *fallo = "The archive's " + nombre + " is not a plain file.";
        return -1;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0) {
        *fallo = "The archive from the server cannot be read: " + std::string(zip_strerror(za));
        return -1;
    }
    if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > limite) {
        *fallo = "The archive's " + nombre + " says it holds " + en_mib(st.size) + ", more than the " + en_mib(limite) +
                 " a database may have.";
        return -1;
    }
    return indice;
}

std::string extraer_base(const fs::path& archivo, const std::string& nombre, const fs::path& base,
                         std::uint64_t limite) {
    int codigo = 0;
    ZipLeido zip;
    zip.za = zip_open(archivo.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo);
    if (zip.za == nullptr) return "The archive from the server is not a sound ZIP archive: " + error_zip(codigo);
    std::string fallo;
    const std::int64_t indice = entrada_de_la_base(zip.za, nombre, limite, &fallo);
    if (indice < 0) return fallo;
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(zip.za, static_cast<zip_uint64_t>(indice), 0, &st);
    zip_file_t* entrada = zip_fopen_index(zip.za, static_cast<zip_uint64_t>(indice), 0);
    if (entrada == nullptr) return "The archive's " + nombre + " cannot be read: " + zip_strerror(zip.za);

    std::string temporal;
    rt::UniqueFd fd = temporal_junto_a(base, &temporal);
    if (!fd) {
        zip_fclose(entrada);
        return "No file can be made beside " + base.string() + ".";
    }
    std::vector<char> trozo(kTrozo);
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entrada, trozo.data(), trozo.size());
        if (n < 0) {
            fallo = "The archive's " + nombre + " is damaged: " + zip_file_strerror(entrada);
            break;
        }
        if (n == 0) break;
        // The entry's own count may lie; what it unpacks to is what counts.
        total += static_cast<std::uint64_t>(n);
        if (total > limite) {
            fallo = "The archive's " + nombre + " unpacks to more than the " + en_mib(limite) + " a database may have.";
            break;
        }
        if (!rt::write_all(fd.get(), trozo.data(), static_cast<std::size_t>(n))) {
            fallo = "Writing " + temporal + " failed: " + std::strerror(errno);
            break;
        }
    }
    const int cierre = zip_fclose(entrada);
    if (fallo.empty() && cierre != 0) fallo = "The archive's " + nombre + " is damaged: " + error_zip(cierre);
    if (fallo.empty() && (st.valid & ZIP_STAT_SIZE) != 0 && total != st.size)
        fallo = "The archive's " + nombre + " is shorter than it says.";
    if (!fallo.empty()) {
        ::unlink(temporal.c_str());
        return fallo;
    }
    // The database keeps its permissions.
    struct stat anterior {};
    if (::stat(base.c_str(), &anterior) == 0) ::fchmod(fd.get(), anterior.st_mode & 07777);
    if (!colocar(std::move(fd), temporal, base)) return "The database " + base.string() + " cannot be replaced.";
    return {};
}

}  // namespace zorv::detail

namespace {

// ---- Sending and fetching -----------------------------------------------------------------------

std::string enviar(const Servidor& servidor, const fs::path& base, const std::string& nombre, const fs::path& archivo,
                   const std::string& remoto) {
    if (std::string fallo = empaquetar(base, nombre, archivo); !fallo.empty()) return fallo;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> origen(std::fopen(archivo.c_str(), "rbe"), std::fclose);
    std::error_code ec;
    const auto tamano = fs::file_size(archivo, ec);
    if (origen == nullptr || ec) return "The archive " + archivo.string() + " cannot be read.";

    const std::string temporal = remoto + kSufijoTemporal;
    Sesion sesion(servidor);
    if (!sesion.valida()) return "The FTP client cannot start.";
    Progreso progreso("Sending " + remoto + " to " + servidor.host);
    sesion.preparar(temporal);
    Lista renombrar;
    renombrar.anadir("RNFR " + temporal);
    renombrar.anadir("RNTO " + remoto);
    curl_easy_setopt(sesion.easy(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(sesion.easy(), CURLOPT_READDATA, origen.get());
    curl_easy_setopt(sesion.easy(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(tamano));
    // Run by curl only once the server has confirmed the whole upload.
    curl_easy_setopt(sesion.easy(), CURLOPT_POSTQUOTE, renombrar.l);
    CURLcode r = sesion.ejecutar(progreso);
    if (r == CURLE_QUOTE_ERROR) {
        // The upload is whole on the server under its temporary name; the
        // server refused to rename it over the old copy, as some do, so the
        // old copy goes first.
        sesion.preparar("");
        Lista reemplazar;
        reemplazar.anadir("*DELE " + remoto);
        reemplazar.anadir("RNFR " + temporal);
        reemplazar.anadir("RNTO " + remoto);
        curl_easy_setopt(sesion.easy(), CURLOPT_NOBODY, 1L);
        curl_easy_setopt(sesion.easy(), CURLOPT_QUOTE, reemplazar.l);
        r = sesion.ejecutar(progreso);
        if (r != CURLE_OK && r != CURLE_ABORTED_BY_CALLBACK)
            return "The archive reached " + servidor.host + " as " + temporal + " but could not take the name " +
                   remoto + ": " + sesion.error(r);
    }
    if (r == CURLE_ABORTED_BY_CALLBACK) return "Sending cancelled: the server's copy of " + remoto + " is unchanged.";
    if (r != CURLE_OK)
        return "Sending " + remoto + " to " + servidor.host + " failed: " + sesion.error(r) +
               "\nThe server's copy is unchanged.";
    return {};
}

// Where a download goes: at most `limite` bytes into the file.
struct Descarga {
    int fd = -1;
    std::uint64_t limite = 0;
    std::uint64_t recibidos = 0;
    bool excedida = false;
};

size_t al_escribir(char* datos, size_t, size_t n, void* destino) {
    auto* d = static_cast<Descarga*>(destino);
    d->recibidos += n;
    if (d->recibidos > d->limite) {
        d->excedida = true;
        return 0;
    }
    return rt::write_all(d->fd, datos, n) ? n : 0;
}

std::string recibir(const Servidor& servidor, const fs::path& base, const std::string& nombre, const fs::path& archivo,
                    const std::string& remoto) {
    std::error_code ec;
    fs::remove(archivo, ec);
    std::string temporal;
    rt::UniqueFd fd = temporal_junto_a(archivo, &temporal);
    if (!fd) return "No file can be made beside " + archivo.string() + ".";

    Sesion sesion(servidor);
    if (!sesion.valida()) {
        ::unlink(temporal.c_str());
        return "The FTP client cannot start.";
    }
    CURLcode r = CURLE_OK;
    Descarga descarga{fd.get(), servidor.limite};
    {
        Progreso progreso("Fetching " + remoto + " from " + servidor.host);
        sesion.preparar(remoto);
        curl_easy_setopt(sesion.easy(), CURLOPT_WRITEFUNCTION, al_escribir);
        curl_easy_setopt(sesion.easy(), CURLOPT_WRITEDATA, &descarga);
        curl_easy_setopt(sesion.easy(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(servidor.limite));
        r = sesion.ejecutar(progreso);
    }
    if (r != CURLE_OK) {
        ::unlink(temporal.c_str());
        if (r == CURLE_ABORTED_BY_CALLBACK) return "Fetching cancelled: the database is unchanged.";
        // An archive is never bigger than the database it holds may be.
        if (descarga.excedida || r == CURLE_FILESIZE_EXCEEDED)
            return "The archive " + remoto + " on " + servidor.host + " is larger than the " + en_mib(servidor.limite) +
                   " a database may have.\nThe database is unchanged.";
        const std::string por_que =
            r == CURLE_REMOTE_FILE_NOT_FOUND ? "there is no " + remoto + " on the server" : sesion.error(r);
        return "Fetching " + remoto + " from " + servidor.host + " failed: " + por_que + "\nThe database is unchanged.";
    }
    if (!colocar(std::move(fd), temporal, archivo)) return "The archive " + archivo.string() + " cannot be written.";
    if (std::string fallo = zorv::detail::extraer_base(archivo, nombre, base, servidor.limite); !fallo.empty())
        return fallo + "\nThe database is unchanged.";
    return {};
}

}  // namespace

int Zorv_GEN_Enviar1_Recibir0_archivo_FTP_a_ZORV(int direccion, const char* nombre, const char* directorio) {
    if (nombre == nullptr) nombre = "";
    if (directorio == nullptr) directorio = "";
    // An earlier version left its FTP script, password included, here.
    std::error_code ec;
    fs::remove("script.ftp", ec);
    // A callback run during a transfer cannot start another.
    if (g_en_curso) {
        avisar("An FTP transfer is already in progress.");
        return 0;
    }
    if (!nombre_simple(nombre)) {
        avisar(std::string("\"") + nombre + "\" is not the name of a database file.");
        return 0;
    }
    const std::string archivo = nombre_del_archivo(nombre);
    fs::path datos;
    if (!directorio_de_datos(directorio, &datos)) {
        avisar("The program's directory cannot be found.");
        return 0;
    }

    if (GenericMessagePopup(kTitulo, kPregunta, "Yes", "No", "", nullptr, 0, 0, VAL_GENERIC_POPUP_BTN2,
                            VAL_GENERIC_POPUP_BTN2, VAL_GENERIC_POPUP_BTN2) != VAL_GENERIC_POPUP_BTN1) {
        avisar(kNoUsado);
        return 0;
    }

    Servidor servidor;
    if (std::string fallo = leer_servidor(&servidor); !fallo.empty()) {
        avisar(fallo);
        return 0;
    }
    iniciar_curl();
    std::string fallo;
    {
        struct EnCurso {
            EnCurso() { g_en_curso = true; }
            ~EnCurso() { g_en_curso = false; }
            EnCurso(const EnCurso&) = delete;
            EnCurso& operator=(const EnCurso&) = delete;
        } en_curso;
        const fs::path base = datos / nombre;
        const fs::path local = datos / archivo;
        fallo = direccion != 0 ? enviar(servidor, base, nombre, local, archivo)
                               : recibir(servidor, base, nombre, local, archivo);
    }
    if (!fallo.empty()) avisar(fallo);
    return 0;
}

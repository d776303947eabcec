// Database helpers over the SQL toolkit (ODBC).
#include "zorv/basedatos.h"

#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/files.h"
#include "rt/io.h"
#include "ui/ui.h"
#include "util/basedatos_descripcion.h"
#include "util/sql_toolkit.h"
#include "zorv/fechas.h"
#include "zorv/registro.h"

int hdbc = 0;

namespace {

// ---- Fragments ---------------------------------------------------------------------------------

bool letra_de_nombre(unsigned char c) {
    // Bytes above 127 are letters of UTF-8 or Latin-1 names (Año, Descripción).
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

// A name: parts separated by '.', each plain (letters, digits, '_', '$') or
// quoted in "", [] or `` with no closing mark inside.
bool nombre_valido(const char* nombre) {
    if (nombre == nullptr) return false;
    const std::string_view s(nombre);
    std::size_t i = 0;
    for (;;) {
        if (i >= s.size()) return false;
        const char abre = s[i];
        const char cierra = abre == '"' ? '"' : abre == '[' ? ']' : abre == '`' ? '`' : '\0';
        if (cierra != '\0') {
            const std::size_t fin = s.find(cierra, i + 1);
            if (fin == std::string_view::npos || fin == i + 1) return false;
            for (std::size_t k = i + 1; k < fin; ++k)
                if (std::iscntrl(static_cast<unsigned char>(s[k]))) return false;
            i = fin + 1;
        } else {
            const std::size_t inicio = i;
            while (i < s.size() && letra_de_nombre(static_cast<unsigned char>(s[i])))
                ++i;
            if (i == inicio) return false;
        }
        if (i == s.size()) return true;
        if (s[i] != '.') return false;
        ++i;
    }
}

bool es_palabra(std::string_view palabra, std::string_view esperada) {
    return std::equal(palabra.begin(), palabra.end(), esperada.begin(), esperada.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    });
}

// DISTINCT, ALL, DISTINCTROW, TOP n [PERCENT], or nothing.
bool modificador_valido(const char* modificador) {
    if (modificador == nullptr) return true;
    const std::string_view s(modificador);
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t') {
            ++i;
            continue;
        }
        std::size_t fin = i;
        while (fin < s.size() && s[fin] != ' ' && s[fin] != '\t')
            ++fin;
        const std::string_view palabra = s.substr(i, fin - i);
        const bool numero = std::all_of(palabra.begin(), palabra.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        bool conocida = numero;
        for (std::string_view k : {"DISTINCT", "ALL", "DISTINCTROW", "TOP", "PERCENT"})
            conocida = conocida || es_palabra(palabra, k);
        if (!conocida) return false;
        i = fin;
    }
    return true;
}

// A condition stays one clause of the one statement: outside its quoted
// literals and names it holds no ';' (a second statement, which the SQLite
// driver would run), no comment (which would swallow the rest) and no
// control character other than blanks; every quote is closed. Inside a
// quoted literal it holds no backslash: SQLite reads 'a\' as the text a\,
// a driver that takes the backslash for an escape as an open literal, and
// the two would see different statements. Its '?' markers (outside
// literals; numbered ones are not taken) are counted into *marcadores.
bool condicion_valida(const char* condicion, int* marcadores) {
    *marcadores = 0;
    if (condicion == nullptr) return true;
    const std::string_view s(condicion);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char cierra = c == '\'' ? '\'' : c == '"' ? '"' : c == '[' ? ']' : c == '`' ? '`' : '\0';
        if (cierra != '\0') {
            // A doubled closing mark inside a literal is that mark itself.
            std::size_t k = i + 1;
            for (;;) {
                k = s.find(cierra, k);
                if (k == std::string_view::npos) return false;
                if (cierra != ']' && k + 1 < s.size() && s[k + 1] == cierra) {
                    k += 2;
                    continue;
                }
                break;
            }
            if ((c == '\'' || c == '"') && s.substr(i + 1, k - i - 1).find('\\') != std::string_view::npos)
                return false;
            i = k;
            continue;
        }
        if (c == ';') return false;
        if ((c == '-' || c == '/') && i + 1 < s.size() && s[i + 1] == (c == '-' ? '-' : '*')) return false;
        if (std::iscntrl(static_cast<unsigned char>(c)) && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == '?') {
            if (i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) return false;
            ++*marcadores;
        }
    }
    return true;
}

// The condition, with as many markers as values.
bool condicion_con_valores(const char* condicion, const char* const* valores, int n_valores) {
    int marcadores = 0;
    return condicion_valida(condicion, &marcadores) && n_valores >= 0 && marcadores == n_valores &&
           (n_valores == 0 || valores != nullptr);
}

// Opens the statement with its values bound to its markers: a statement
// handle > 0, or a negative code (the statement then closed).
int abrir(const std::string& sql, const char* const* valores, int n_valores) {
    if (n_valores == 0) return DBActivateSQL(hdbc, sql.c_str());
    const int sentencia = DBPrepareSQL(hdbc, sql.c_str());
    if (sentencia <= 0) return sentencia;
    int r = DB_SUCCESS;
    for (int i = 0; i < n_valores && r == DB_SUCCESS; ++i)
        r = DBCreateParamChar(sentencia, "", DB_PARAM_INPUT, valores[i], 0);
    if (r == DB_SUCCESS) r = DBExecutePreparedSQL(sentencia);
    if (r == DB_SUCCESS) return sentencia;
    DBDeactivateSQL(sentencia);
    return r;
}

// The template with each %s replaced by the next fragment (null counts as
// ""). Built whole, at whatever length.
std::string formar(std::string_view plantilla, std::initializer_list<const char*> partes) {
    std::string sql;
    auto parte = partes.begin();
    for (std::size_t i = 0; i < plantilla.size(); ++i) {
        if (plantilla[i] == '%' && i + 1 < plantilla.size() && plantilla[i + 1] == 's' && parte != partes.end()) {
            if (*parte != nullptr) sql += *parte;
            ++parte;
            ++i;
        } else {
            sql += plantilla[i];
        }
    }
    return sql;
}

// ---- The data source ---------------------------------------------------------------------------

constexpr const char* kDescripcion = "distsupp.dsn";
constexpr const char* kSubclaveBaseDatos = "Database";
constexpr const char* kValorControlador = "Driver";
constexpr const char* kControladorPorDefecto = "SQLite3";
constexpr std::size_t kMayorDescripcion = 64 * 1024;

bool sin_controles(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); });
}

// A data source name that the configuration and the connection string take
// as one name: no ';', '=', braces or brackets that would add attributes or
// sections.
bool origen_valido(const char* origen) {
    return origen != nullptr && origen[0] != '\0' && sin_controles(origen) && SQLValidDSN(origen) &&
           std::strpbrk(origen, ";={}[]") == nullptr;
}

std::string controlador_configurado() {
    std::array<char, ZORV_REG_TEXTO> texto{};
    Zorv_GEN_Leer_char_REG(kSubclaveBaseDatos, kValorControlador, texto.data());
    Zorv_GEN_recortar_texto(texto.data());
    return texto[0] != '\0' && texto[0] != ' ' ? std::string(texto.data()) : std::string(kControladorPorDefecto);
}

bool ruta_descripcion(std::string& ruta) {
    std::array<char, 4096> dir{};
    if (Zorv_DirectorioPrograma(dir.data(), dir.size()) != 0 || dir[0] == '\0') return false;
    ruta = std::string(dir.data()) + "/" + kDescripcion;
    return true;
}

// The driver is one the ODBC configuration knows by name, or the path of a
// driver library.
bool controlador_instalado(const std::string& controlador) {
    if (controlador.empty() || !sin_controles(controlador)) return false;
    if (controlador.front() == '/') return FileExists(controlador.c_str(), nullptr) == 1;
    std::array<char, 1024> biblioteca{};
    return SQLGetPrivateProfileString(controlador.c_str(), "Driver", "", biblioteca.data(),
                                      static_cast<int>(biblioteca.size()), "ODBCINST.INI") > 0 &&
           biblioteca[0] != '\0';
}

bool leer_descripcion_de(const std::string& ruta, zorv::detail::DescripcionOrigen& d) {
    std::string texto;
    return rt::read_regular_file(ruta.c_str(), kMayorDescripcion, &texto) == rt::FileRead::kOk &&
           zorv::detail::leer_descripcion(texto, d);
}

// Registers the data source that the description names in the user's ODBC
// configuration (ODBCINI, or ~/.odbc.ini), with the description's
// attributes; the path in DBQ also goes in as Database, the key of the
// SQLite driver. Nothing is registered for another data source or for a
// driver that is not installed. Gives the driver registered, or "".
std::string registrar_desde_descripcion(const char* origen) {
    std::string ruta;
    zorv::detail::DescripcionOrigen d;
    if (!ruta_descripcion(ruta) || !leer_descripcion_de(ruta, d)) return {};
    if (d.origen != origen || !controlador_instalado(d.controlador) || !zorv::detail::descripcion_registrable(d))
        return {};
    UWORD modo = ODBC_BOTH_DSN;
    SQLGetConfigMode(&modo);
    SQLSetConfigMode(ODBC_USER_DSN);
    bool bien = SQLWriteDSNToIni(origen, d.controlador.c_str());
    for (const auto& [clave, valor] : d.atributos) {
        bien = bien && SQLWritePrivateProfileString(origen, clave.c_str(), valor.c_str(), "odbc.ini");
        if (clave == "DBQ") bien = bien && SQLWritePrivateProfileString(origen, "Database", valor.c_str(), "odbc.ini");
    }
    SQLSetConfigMode(modo);
    return bien ? d.controlador : std::string();
}

// The connection string of the attempt after a registration. The driver
// manager keeps what it read from the configuration for 20 s, a data source
// it found missing included, so "DSN=<name>" alone would still miss the one
// just registered; naming the driver first makes it load that driver, which
// reads the data source's attributes from the configuration afresh.
std::string tras_registrar(const std::string& controlador, const char* origen, const char* sin_registro) {
    if (controlador.empty() || controlador.find('}') != std::string::npos) return formar(sin_registro, {origen});
    return "DRIVER={" + controlador + "};" + formar("DSN=%s", {origen});
}

// The description is checked whole before the file is touched, and written
// through a temporary file renamed over it: a refused or failed write leaves
// the earlier description as it was.
bool escribir_descripcion(const char* origen, const char* directorio, const char* fichero) {
    std::string ruta;
    if (!ruta_descripcion(ruta)) return false;
    const std::string controlador = controlador_configurado();
    // A line break in a piece would add lines to the description and
    // entries to the configuration it is registered into.
    if (!sin_controles(controlador) || directorio == nullptr || fichero == nullptr || !sin_controles(directorio) ||
        !sin_controles(fichero))
        return false;
    const std::string texto = zorv::detail::texto_descripcion(controlador, origen, directorio, fichero);
    std::string temporal;
    rt::UniqueFd fd = rt::create_temp_beside(ruta, &temporal);
    if (!fd) return false;
    // The description is no secret: readable as a file the program writes.
    if (!rt::write_all(fd.get(), texto.data(), texto.size()) || ::fchmod(fd.get(), 0644) != 0) {
        ::unlink(temporal.c_str());
        return false;
    }
    return rt::commit_temp(std::move(fd), temporal, ruta);
}

bool conectar(const std::string& cadena, int* conexion) {
    *conexion = DBConnect(cadena.c_str());
    return *conexion >= 1;
}

// ---- Statements --------------------------------------------------------------------------------

int llenar_lista(const std::string& sql, const char* const* valores, int n_valores, int maximo, bool con_valor,
                 int panel, int control) {
    const int sentencia = abrir(sql, valores, n_valores);
    // The text of up to `maximo` characters and its NUL.
    std::vector<char> texto(static_cast<std::size_t>(std::clamp(maximo, 0, 1 << 20)) + 1, '\0');
    long estado = 0;
    long estado_valor = 0;
    int valor = 0;
    DBBindColChar(sentencia, 1, static_cast<int>(texto.size()), texto.data(), &estado, "");
    if (con_valor) DBBindColInt(sentencia, 2, &valor, &estado_valor);
    while (DBFetchNext(sentencia) == DB_SUCCESS) {
        Zorv_GEN_recortar_texto(texto.data());
        InsertListItem(panel, control, -1, texto.data(), con_valor ? valor : 0);
        texto[0] = '\0';
    }
    return DBDeactivateSQL(sentencia);
}

// The table chooser's panel.
struct Selector {
    int panel = 0, lista = 0, aceptar = 0, cancelar = 0;

    bool construir() {
        panel = NewPanel(0, Zorv_Texto(kTextoBuscarBaseDatos), VAL_AUTO_CENTER, VAL_AUTO_CENTER, 200, 300);
        if (panel <= 0) return false;
        lista = NewCtrl(panel, CTRL_LIST_BOX, "", 20, 20);
        SetCtrlAttribute(panel, lista, ATTR_WIDTH, 260);
        aceptar = NewCtrl(panel, CTRL_COMMAND_BUTTON, Zorv_Texto(kTextoAceptar), 150, 110);
        cancelar = NewCtrl(panel, CTRL_COMMAND_BUTTON, Zorv_Texto(kTextoCancelar), 150, 205);
        for (int boton : {aceptar, cancelar}) {
            SetCtrlAttribute(panel, boton, ATTR_WIDTH, 75);
            SetCtrlAttribute(panel, boton, ATTR_HEIGHT, 30);
        }
        DisplayPanel(panel);
        return true;
    }
};

constexpr int kTamColumnaTablas = 1024;

bool contiene(const char* nombre, const char* parte) {
    return parte == nullptr || parte[0] == '\0' || std::strstr(nombre, parte) != nullptr;
}

}  // namespace

namespace zorv::detail {

std::string texto_descripcion(std::string_view controlador, std::string_view origen, std::string_view directorio,
                              std::string_view fichero) {
    std::string t;
    t.append(controlador).append("\n");
    t.append("DSN=").append(origen).append(";DLG=2\n");
    t.append("FIL=MS Access\n");
    t.append("DBQ=").append(directorio).append("/").append(fichero).append("\n");
    t.append("DefaultDir=").append(directorio).append("\n");
    t.append("Description=DSN for SQL Toolkit\n");
    t.append("PWD=\n");
    t.append("UID=admin\n");
    return t;
}

bool leer_descripcion(std::string_view texto, DescripcionOrigen& d) {
    std::vector<std::string_view> lineas;
    for (std::size_t i = 0; i < texto.size();) {
        std::size_t fin = texto.find('\n', i);
        if (fin == std::string_view::npos) fin = texto.size();
        std::string_view linea = texto.substr(i, fin - i);
        if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
        lineas.push_back(linea);
        i = fin + 1;
    }
    if (lineas.size() < 2 || !lineas[1].starts_with("DSN=")) return false;
    d = DescripcionOrigen{};
    d.controlador = lineas[0];
    const std::string_view resto = lineas[1].substr(4);
    d.origen = resto.substr(0, resto.find(';'));
    for (std::size_t n = 2; n < lineas.size(); ++n) {
        const std::size_t igual = lineas[n].find('=');
        if (igual == std::string_view::npos || igual == 0) continue;
        d.atributos.emplace_back(lineas[n].substr(0, igual), lineas[n].substr(igual + 1));
    }
    return true;
}

bool descripcion_registrable(const DescripcionOrigen& d) {
    return std::all_of(d.atributos.begin(), d.atributos.end(), [](const auto& atributo) {
        const auto& [clave, valor] = atributo;
        std::string_view nombre = clave;
        while (!nombre.empty() && std::isspace(static_cast<unsigned char>(nombre.front())))
            nombre.remove_prefix(1);
        while (!nombre.empty() && std::isspace(static_cast<unsigned char>(nombre.back())))
            nombre.remove_suffix(1);
        return sin_controles(clave) && sin_controles(valor) && clave.find_first_of("[]=") == std::string::npos &&
               !nombre.empty() && !es_palabra(nombre, "DRIVER");
    });
}

}  // namespace zorv::detail

int Zorv_Comprobar_Conexion_dBase(const char* origen, int* conexion, const char* fichero, const char* directorio,
                                  int reconstruir) {
    int propia = 0;
    if (conexion == nullptr) conexion = &propia;
    *conexion = DB_INVALID_PARAMETER;
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    // A name that could carry further attributes is never tried.
    if (origen_valido(origen)) {
        const std::string con_dialogo = formar("DSN=%s;DLG=2", {origen});
        if (conectar(con_dialogo, conexion)) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            return 0;
        }
        DBError();
        DBErrorMessage();

        if (conectar(tras_registrar(registrar_desde_descripcion(origen), origen, "DSN=%s;DLG=2"), conexion)) {
            SetMouseCursor(VAL_DEFAULT_CURSOR);
            return 0;
        }

        std::string ruta;
        const bool hay_descripcion = ruta_descripcion(ruta) && FileExists(ruta.c_str(), nullptr) == 1;
        if (!hay_descripcion || reconstruir != 0) {
            const std::string controlador =
                escribir_descripcion(origen, directorio, fichero) ? registrar_desde_descripcion(origen) : "";
            if (conectar(tras_registrar(controlador, origen, "DSN=%s"), conexion)) {
                SetMouseCursor(VAL_DEFAULT_CURSOR);
                return 0;
            }
        }
    }
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    MessagePopup(Zorv_Texto(kTextoError), Zorv_Texto(kTextoErrorBaseDatos));
    return -1;
}

int Zorv_GEN_Inserta_Descripciones(const char* modificador, const char* columna, int maximo, const char* tabla,
                                   const char* condicion, int panel, int control) {
    return Zorv_GEN_Inserta_Descripciones_parametros(modificador, columna, maximo, tabla, condicion, nullptr, 0, panel,
                                                     control);
}

int Zorv_GEN_Inserta_Descripciones_parametros(const char* modificador, const char* columna, int maximo,
                                              const char* tabla, const char* condicion, const char* const* valores,
                                              int n_valores, int panel, int control) {
    if (!modificador_valido(modificador) || !nombre_valido(columna) || !nombre_valido(tabla) ||
        !condicion_con_valores(condicion, valores, n_valores))
        return ZORV_BD_SENTENCIA_RECHAZADA;
    return llenar_lista(
        formar("SELECT %s %s FROM %s %s ORDER BY %s", {modificador, columna, tabla, condicion, columna}), valores,
        n_valores, maximo, false, panel, control);
}

int Zorv_GEN_Inserta_Descripciones_con_valor(const char* modificador, const char* columna_texto, int maximo,
                                             const char* columna_valor, const char* tabla, const char* condicion,
                                             int panel, int control) {
    return Zorv_GEN_Inserta_Descripciones_con_valor_parametros(modificador, columna_texto, maximo, columna_valor, tabla,
                                                               condicion, nullptr, 0, panel, control);
}

int Zorv_GEN_Inserta_Descripciones_con_valor_parametros(const char* modificador, const char* columna_texto, int maximo,
                                                        const char* columna_valor, const char* tabla,
                                                        const char* condicion, const char* const* valores,
                                                        int n_valores, int panel, int control) {
    if (!modificador_valido(modificador) || !nombre_valido(columna_texto) || !nombre_valido(columna_valor) ||
        !nombre_valido(tabla) || !condicion_con_valores(condicion, valores, n_valores))
        return ZORV_BD_SENTENCIA_RECHAZADA;
    return llenar_lista(formar("SELECT %s %s,%s FROM %s %s ORDER BY %s",
                               {modificador, columna_texto, columna_valor, tabla, condicion, columna_texto}),
                        valores, n_valores, maximo, true, panel, control);
}

int Zorv_GEN_Borrar_elemento_de_dBase(const char* tabla, const char* condicion) {
    return Zorv_GEN_Borrar_elemento_de_dBase_parametros(tabla, condicion, nullptr, 0);
}

int Zorv_GEN_Borrar_elemento_de_dBase_parametros(const char* tabla, const char* condicion, const char* const* valores,
                                                 int n_valores) {
    if (!nombre_valido(tabla) || !condicion_con_valores(condicion, valores, n_valores))
        return ZORV_BD_SENTENCIA_RECHAZADA;
    const std::string sql = formar("DELETE FROM %s %s", {tabla, condicion});
    if (n_valores == 0) return DBImmediateSQL(hdbc, sql.c_str());
    const int sentencia = abrir(sql, valores, n_valores);
    return sentencia > 0 ? DBDeactivateSQL(sentencia) : sentencia;
}

int Zorv_GEN_Ver_condicion_en_dBase(const char* tabla, const char* condicion) {
    return Zorv_GEN_Ver_condicion_en_dBase_parametros(tabla, condicion, nullptr, 0);
}

int Zorv_GEN_Ver_condicion_en_dBase_parametros(const char* tabla, const char* condicion, const char* const* valores,
                                               int n_valores) {
    if (!nombre_valido(tabla) || !condicion_con_valores(condicion, valores, n_valores)) return -1;
    const int sentencia = abrir(formar("SELECT * FROM %s %s", {tabla, condicion}), valores, n_valores);
    const int fila = DBFetchNext(sentencia);
    DBDeactivateSQL(sentencia);
    return fila == DB_SUCCESS ? 0 : -1;
}

int Zorv_GEN_trae_orden_siguiente(const char* columna, const char* tabla) {
    if (!nombre_valido(columna) || !nombre_valido(tabla)) return 1;
    const int sentencia =
        DBActivateSQL(hdbc, formar("SELECT %s FROM %s ORDER BY %s", {columna, tabla, columna}).c_str());
    int valor = 0;
    long estado = 0;
    DBBindColInt(sentencia, 1, &valor, &estado);
    // Wide enough that neither previous + 1 nor result + 1 overflows.
    long long anterior = 1;
    long long resultado = 0;
    bool primera = true;
    while (DBFetchNext(sentencia) == DB_SUCCESS) {
        if (estado == DB_NULL_DATA) continue;
        if (primera) {
            primera = false;
            if (valor > 1) {
                resultado = 0;
                break;
            }
        }
        if (valor > anterior + 1) {
            resultado = anterior;
            break;
        }
        anterior = resultado = valor;
    }
    DBDeactivateSQL(sentencia);
    return resultado + 1 > INT_MAX ? -1 : static_cast<int>(resultado + 1);
}

int Zorv_GEN_Existe_tabla(const char* tabla) {
    if (!nombre_valido(tabla)) return 0;
    const int sentencia = DBActivateSQL(hdbc, formar("SELECT * FROM %s", {tabla}).c_str());
    DBDeactivateSQL(sentencia);
    return sentencia > 0 ? 1 : 0;
}

int Zorv_GEN_Selecciona_Tabla_de_base_de_datos(int conexion, char* tabla, const char* excluido, const char* requerido) {
    if (tabla != nullptr) tabla[0] = '\0';
    const int sentencia = DBTables(conexion, "", "", "", DB_TBL_TABLE);
    std::array<std::vector<char>, 4> columnas;
    std::array<long, 4> estados{};
    for (std::size_t n = 0; n < columnas.size(); ++n) {
        columnas[n].assign(kTamColumnaTablas, '\0');
        DBBindColChar(sentencia, static_cast<int>(n) + 1, kTamColumnaTablas, columnas[n].data(), &estados[n], "");
    }
    const char* nombre = columnas[2].data();
    const char* tipo = columnas[3].data();
    Selector selector;
    bool fallo_panel = false;
    while (DBFetchNext(sentencia) == DB_SUCCESS) {
        // An empty excluded text is in every name: it excludes nothing.
        const bool excluida = excluido != nullptr && excluido[0] != '\0' && std::strstr(nombre, excluido) != nullptr;
        if (std::strcmp(tipo, "TABLE") != 0 || excluida || !contiene(nombre, requerido)) continue;
        // A name cut to fit the output would name another table.
        if (estados[2] < 0 || std::strlen(nombre) >= ZORV_BD_NOMBRE_TABLA ||
            estados[2] >= static_cast<long>(ZORV_BD_NOMBRE_TABLA))
            continue;
        if (selector.panel == 0 && !selector.construir()) {
            fallo_panel = true;
            break;
        }
        InsertListItem(selector.panel, selector.lista, -1, nombre, 0);
    }
    DBDeactivateSQL(sentencia);
    if (fallo_panel) return -1;
    if (selector.panel == 0) return 1;

    int panel = 0;
    int control = 0;
    for (;;) {
        // A loop with nothing left to wait for cannot bring the answer.
        if (GetUserEvent(GET_USER_EVENT_WAIT, &panel, &control) < 0) {
            control = selector.cancelar;
            break;
        }
        if (panel == selector.panel && (control == selector.aceptar || control == selector.cancelar)) break;
    }
    int resultado = -1;
    int indice = -1;
    if (control == selector.aceptar && GetCtrlIndex(selector.panel, selector.lista, &indice) >= 0 && indice >= 0) {
        std::array<char, 256> elegido{};
        // Only names that fit were offered; one that does not is not cut.
        if (GetLabelFromIndex(selector.panel, selector.lista, indice, elegido.data()) >= 0 && tabla != nullptr &&
            std::strlen(elegido.data()) < ZORV_BD_NOMBRE_TABLA) {
            std::memcpy(tabla, elegido.data(), std::strlen(elegido.data()) + 1);
            resultado = 0;
        }
    }
    DiscardPanel(selector.panel);
    return resultado;
}

int Zorv_GEN_Borra_tabla(int panel, int control) {
    SetCtrlAttribute(panel, control, ATTR_VISIBLE, 0);
    DeleteTableColumns(panel, control, 1, -1);
    DeleteTableRows(panel, control, 1, -1);
    return SetCtrlAttribute(panel, control, ATTR_VISIBLE, 1);
}

int Zorv_GEN_Literal_SQL(const char* texto, char* literal, size_t tamano) {
    if (literal != nullptr && tamano > 0) literal[0] = '\0';
    if (texto == nullptr || literal == nullptr) return -1;
    // No literal reads the same to SQLite and to a driver that takes a
    // backslash for an escape; such a text goes as a value
    // (the ..._parametros operations).
    if (std::strchr(texto, '\\') != nullptr) return -1;
    std::string forma = "'";
    for (const char* p = texto; *p != '\0'; ++p) {
        forma += *p;
        if (*p == '\'') forma += '\'';
    }
    forma += '\'';
    if (forma.size() >= tamano) return -1;
    std::memcpy(literal, forma.c_str(), forma.size() + 1);
    return static_cast<int>(forma.size());
}

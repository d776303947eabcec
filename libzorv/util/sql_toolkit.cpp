// SQL toolkit over the ODBC API.
#include "util/sql_toolkit.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The destination for one bound result column. DBBindColChar fills `texto` and `tam`, and
// DBBindColInt fills `entero`. `estado` is the caller's optional status slot. `indicador` is where
// the driver writes each fetched value's length or SQL_NULL_DATA.
struct Columna {
    char* texto = nullptr;  // either a text of `tam` bytes ...
    int tam = 0;
    int* entero = nullptr;  // ... or an int
    long* estado = nullptr;
    SQLLEN indicador = 0;
};

// One input value of a prepared statement. The driver is given the address of `texto` and of
// `indicador`, so both must stay where they are until the statement runs.
struct Parametro {
    std::string texto;
    SQLLEN indicador = 0;
};

// An open statement handle together with the connection handle it was made on. desconectar uses
// `conexion` to free every statement of a closing connection.
struct Sentencia {
    SQLHSTMT h = SQL_NULL_HSTMT;
    int conexion = 0;
    // Keyed by column; map nodes do not move, so the driver may keep the
    // indicators' addresses from binding to the last fetch.
    std::map<int, Columna> columnas;
    // Keyed by marker, for the same reason: the driver reads the values and
    // their indicators when the statement runs.
    std::map<int, Parametro> parametros;
};

// Holds every ODBC handle behind a plain int. Connections and statements draw from one counter, so
// one number never names both. Each public method leaves its outcome in error_ and mensaje_
// through correcto or fallo, which is what DBError and DBErrorMessage report. The destructor
// closes whatever is still open before freeing the environment.
class Toolkit {
  public:
    ~Toolkit() {
        // desconectar erases the entry it closes, so begin() moves on each time and the loop ends
        // when the map is empty.
        while (!conexiones_.empty())
            desconectar(conexiones_.begin()->first);
        if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    int conectar(const char* cadena);
    int desconectar(int conexion);
    int activar(int conexion, const char* sql);
    int inmediata(int conexion, const char* sql);
    int preparar(int conexion, const char* sql);
    int parametro(int sentencia, const char* valor);
    int ejecutar(int sentencia);
    int tablas(int conexion, const char* calificador, const char* propietario, const char* nombre, int tipo);
    int enlazar(int sentencia, int columna, const Columna& destino);
    int siguiente(int sentencia);
    int desactivar(int sentencia);

    int error() const { return error_; }
    const char* mensaje() const { return mensaje_.c_str(); }
    int conexiones_abiertas() const { return static_cast<int>(conexiones_.size()); }
    int sentencias_abiertas() const { return static_cast<int>(sentencias_.size()); }

    // Returns DB_SUCCESS so a method can end with `return correcto();` and clear any earlier error
    // in the same step.
    int correcto() {
        error_ = DB_SUCCESS;
        mensaje_.clear();
        return DB_SUCCESS;
    }
    // Records the code and text of the failure and hands the code back, so the DB* functions
    // return it unchanged.
    int fallo(int codigo, std::string_view porque) {
        error_ = codigo;
        mensaje_.assign(porque);
        return codigo;
    }

  private:
    bool entorno();
    int fallo_odbc(SQLSMALLINT tipo, SQLHANDLE h, std::string_view que);
    // A statement on an open connection, or a failure code.
    int nueva_sentencia(int conexion, SQLHSTMT* h);
    int registrar(int conexion, SQLHSTMT h);

    SQLHENV env_ = SQL_NULL_HENV;
    std::map<int, SQLHDBC> conexiones_;
    std::map<int, Sentencia> sentencias_;
    // Only ever grows from 1, so a handle is not reused within a run.
    int proximo_ = 1;
    int error_ = DB_SUCCESS;
    std::string mensaje_;
};

// One toolkit is shared by every DB* call. It is built on first use and destroyed at exit, which
// closes the connections and statements still open.
Toolkit& toolkit() {
    static Toolkit t;
    return t;
}

// SQL_NO_DATA does not count as success here, so callers that accept it test for it separately.
bool exito(SQLRETURN r) {
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

// The cast to unsigned char keeps std::isspace defined for bytes above 127.
std::string_view recortado(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Compares ASCII letters without regard to case, so "dlg" matches "DLG".
bool mismo_nombre(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The attributes of a connection string without DLG. Values in braces may
// hold ';' and are kept whole.
std::string sin_dialogo(std::string_view cadena) {
    // Example: "DSN=x;DLG=1;PWD={a;b}" gives "DSN=x;PWD={a;b}". The ';' inside the braces stays in
    // the PWD value, and empty pieces such as those from ";;" are dropped. An attribute with no
    // '=' is compared whole as its key.
    std::string resultado;
    std::size_t i = 0;
    while (i < cadena.size()) {
        std::size_t fin = i;
        bool llaves = false;
        while (fin < cadena.size() && (llaves || cadena[fin] != ';')) {
            if (cadena[fin] == '{') llaves = true;
            if (cadena[fin] == '}') llaves = false;
            ++fin;
        }
        const std::string_view atributo = cadena.substr(i, fin - i);
        const std::string_view clave = recortado(atributo.substr(0, atributo.find('=')));
        if (!recortado(atributo).empty() && !mismo_nombre(clave, "DLG")) {
            if (!resultado.empty()) resultado += ';';
            resultado += atributo;
        }
        // Steps past the ';'. After the last attribute `fin` equals the size, so `i` runs past it
        // and the loop stops.
        i = fin + 1;
    }
    return resultado;
}

// The ODBC calls take SQLCHAR* even for input text, hence the const_cast.
SQLCHAR* sql_texto(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

}  // namespace

// Allocates the environment only once and asks for ODBC 3 behaviour before any connection is made
// from it.
bool Toolkit::entorno() {
    if (env_ != SQL_NULL_HENV) return true;
    if (!exito(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
        // Leaves the handle null after a failed allocation, so a later call tries again.
        env_ = SQL_NULL_HENV;
        return false;
    }
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return true;
}

// Appends up to 8 diagnostic records to `que`, each as a new line "[SQLSTATE] text", and stops at
// the first record that cannot be read. The 6-byte `estado` holds the five-character state and its
// terminator.
int Toolkit::fallo_odbc(SQLSMALLINT tipo, SQLHANDLE h, std::string_view que) {
    std::string texto(que);
    std::array<SQLCHAR, 6> estado{};
    std::array<SQLCHAR, SQL_MAX_MESSAGE_LENGTH> mensaje{};
    SQLINTEGER nativo = 0;
    SQLSMALLINT largo = 0;
    for (SQLSMALLINT n = 1; n <= 8; ++n) {
        if (!exito(SQLGetDiagRec(tipo, h, n, estado.data(), &nativo, mensaje.data(),
                                 static_cast<SQLSMALLINT>(mensaje.size()), &largo)))
            break;
        texto += '\n';
        texto += '[';
        texto += reinterpret_cast<const char*>(estado.data());
        texto += "] ";
        texto += reinterpret_cast<const char*>(mensaje.data());
    }
    return fallo(DB_ODBC_ERROR, texto);
}

// Returns a new connection handle, or a failure code. With DLG removed, a null window and
// SQL_DRIVER_NOPROMPT, the driver has no way to open a dialog. `completa` only receives the
// completed string.
int Toolkit::conectar(const char* cadena) {
    if (cadena == nullptr) return fallo(DB_INVALID_PARAMETER, "no connection string");
    if (!entorno()) return fallo(DB_OUT_OF_MEMORY, "no ODBC environment");
    SQLHDBC h = SQL_NULL_HDBC;
    if (!exito(SQLAllocHandle(SQL_HANDLE_DBC, env_, &h))) return fallo_odbc(SQL_HANDLE_ENV, env_, "SQLAllocHandle");
    const std::string atributos = sin_dialogo(cadena);
    std::array<SQLCHAR, 1024> completa{};
    SQLSMALLINT largo = 0;
    const SQLRETURN r = SQLDriverConnect(h, nullptr, sql_texto(atributos.c_str()), SQL_NTS, completa.data(),
                                         static_cast<SQLSMALLINT>(completa.size()), &largo, SQL_DRIVER_NOPROMPT);
    if (!exito(r)) {
        // The diagnostics are read before the handle is freed, since they live on it.
        const int codigo = fallo_odbc(SQL_HANDLE_DBC, h, "SQLDriverConnect");
        SQLFreeHandle(SQL_HANDLE_DBC, h);
        return codigo;
    }
    // A handle is handed out only after a successful connect, so a failed attempt uses up no
    // number.
    const int handle = proximo_++;
    conexiones_[handle] = h;
    correcto();
    return handle;
}

// Frees the connection's statements and drops them from the map first, so no entry keeps a handle
// that has already been released. Then it disconnects and frees the connection.
int Toolkit::desconectar(int conexion) {
    const auto c = conexiones_.find(conexion);
    if (c == conexiones_.end()) return fallo(DB_INVALID_HANDLE, "no such connection");
    for (auto s = sentencias_.begin(); s != sentencias_.end();) {
        if (s->second.conexion == conexion) {
            SQLFreeHandle(SQL_HANDLE_STMT, s->second.h);
            s = sentencias_.erase(s);
        } else {
            ++s;
        }
    }
    SQLDisconnect(c->second);
    SQLFreeHandle(SQL_HANDLE_DBC, c->second);
    conexiones_.erase(c);
    return correcto();
}

// On success it returns DB_SUCCESS without touching error_. The caller's registrar sets that.
int Toolkit::nueva_sentencia(int conexion, SQLHSTMT* h) {
    const auto c = conexiones_.find(conexion);
    if (c == conexiones_.end()) return fallo(DB_INVALID_HANDLE, "no such connection");
    if (!exito(SQLAllocHandle(SQL_HANDLE_STMT, c->second, h)))
        return fallo_odbc(SQL_HANDLE_DBC, c->second, "SQLAllocHandle");
    return DB_SUCCESS;
}

int Toolkit::registrar(int conexion, SQLHSTMT h) {
    const int handle = proximo_++;
    sentencias_[handle] = Sentencia{h, conexion, {}, {}};
    correcto();
    return handle;
}

// Runs the SQL at once and keeps the statement open so its rows can be bound and fetched.
// SQL_NO_DATA is accepted as a result.
int Toolkit::activar(int conexion, const char* sql) {
    if (sql == nullptr) return fallo(DB_INVALID_PARAMETER, "no statement");
    SQLHSTMT h = SQL_NULL_HSTMT;
    if (const int r = nueva_sentencia(conexion, &h); r != DB_SUCCESS) return r;
    const SQLRETURN r = SQLExecDirect(h, sql_texto(sql), SQL_NTS);
    if (!exito(r) && r != SQL_NO_DATA) {
        const int codigo = fallo_odbc(SQL_HANDLE_STMT, h, "SQLExecDirect");
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        return codigo;
    }
    return registrar(conexion, h);
}

// Nothing is kept: the statement is freed on both paths, and only the outcome code is returned.
int Toolkit::inmediata(int conexion, const char* sql) {
    if (sql == nullptr) return fallo(DB_INVALID_PARAMETER, "no statement");
    SQLHSTMT h = SQL_NULL_HSTMT;
    if (const int r = nueva_sentencia(conexion, &h); r != DB_SUCCESS) return r;
    // A DELETE or UPDATE that touched no row answers SQL_NO_DATA: no failure.
    const SQLRETURN r = SQLExecDirect(h, sql_texto(sql), SQL_NTS);
    // fallo_odbc runs before SQLFreeHandle so that it can still read the statement's diagnostics.
    const int codigo = exito(r) || r == SQL_NO_DATA ? correcto() : fallo_odbc(SQL_HANDLE_STMT, h, "SQLExecDirect");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return codigo;
}

// Prepares only. The values come from parametro, and ejecutar runs it.
int Toolkit::preparar(int conexion, const char* sql) {
    if (sql == nullptr) return fallo(DB_INVALID_PARAMETER, "no statement");
    SQLHSTMT h = SQL_NULL_HSTMT;
    if (const int r = nueva_sentencia(conexion, &h); r != DB_SUCCESS) return r;
    if (!exito(SQLPrepare(h, sql_texto(sql), SQL_NTS))) {
        const int codigo = fallo_odbc(SQL_HANDLE_STMT, h, "SQLPrepare");
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        return codigo;
    }
    return registrar(conexion, h);
}

// Markers are numbered by call order: the first call binds marker 1, the second marker 2. The
// value is copied into the map node, whose address stays valid until desactivar. A null `valor`
// leaves `texto` empty and binds SQL_NULL_DATA.
int Toolkit::parametro(int sentencia, const char* valor) {
    const auto s = sentencias_.find(sentencia);
    if (s == sentencias_.end()) return fallo(DB_INVALID_HANDLE, "no such statement");
    const int numero = static_cast<int>(s->second.parametros.size()) + 1;
    // Keeps `numero` small enough to pass through the SQLUSMALLINT cast below unchanged.
    if (numero > 32767) return fallo(DB_INVALID_PARAMETER, "too many values");
    Parametro& p = s->second.parametros[numero];
    if (valor != nullptr) p.texto = valor;
    p.indicador = valor != nullptr ? static_cast<SQLLEN>(p.texto.size()) : SQL_NULL_DATA;
    // The column size is the value's own length (at least 1: some drivers
    // refuse 0).
    const auto tam = static_cast<SQLULEN>(std::max<std::size_t>(p.texto.size(), 1));
    const SQLRETURN r =
        SQLBindParameter(s->second.h, static_cast<SQLUSMALLINT>(numero), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, tam,
                         0, p.texto.data(), static_cast<SQLLEN>(p.texto.size()), &p.indicador);
    if (!exito(r)) {
        // Removing the entry lets the next call reuse the same marker number.
        s->second.parametros.erase(numero);
        return fallo_odbc(SQL_HANDLE_STMT, s->second.h, "SQLBindParameter");
    }
    return correcto();
}

// Runs the prepared statement with the values bound so far. As in activar, SQL_NO_DATA is not a
// failure.
int Toolkit::ejecutar(int sentencia) {
    const auto s = sentencias_.find(sentencia);
    if (s == sentencias_.end()) return fallo(DB_INVALID_HANDLE, "no such statement");
    const SQLRETURN r = SQLExecute(s->second.h);
    if (!exito(r) && r != SQL_NO_DATA) return fallo_odbc(SQL_HANDLE_STMT, s->second.h, "SQLExecute");
    return correcto();
}

// Maps the kind to the ODBC type filter. DB_TBL_ALL passes no filter, which means every type. The
// catalog result is then registered like any query, to be bound and fetched.
int Toolkit::tablas(int conexion, const char* calificador, const char* propietario, const char* nombre, int tipo) {
    const char* tipos = nullptr;
    switch (tipo) {
        case DB_TBL_ALL:
            break;
        case DB_TBL_TABLE:
            tipos = "TABLE";
            break;
        case DB_TBL_VIEW:
            tipos = "VIEW";
            break;
        case DB_TBL_SYSTEM_TABLE:
            tipos = "SYSTEM TABLE";
            break;
        default:
            return fallo(DB_INVALID_PARAMETER, "unknown table kind");
    }
    SQLHSTMT h = SQL_NULL_HSTMT;
    if (const int r = nueva_sentencia(conexion, &h); r != DB_SUCCESS) return r;
    // An empty pattern would ask for names that are empty: it means "any".
    const auto patron = [](const char* s) { return s != nullptr && s[0] != '\0' ? sql_texto(s) : nullptr; };
    // A pattern passed as a null pointer goes with length 0.
    const auto largo = [](const char* s) -> SQLSMALLINT { return s != nullptr && s[0] != '\0' ? SQL_NTS : 0; };
    const SQLRETURN r = SQLTables(h, patron(calificador), largo(calificador), patron(propietario), largo(propietario),
                                  patron(nombre), largo(nombre), patron(tipos), largo(tipos));
    if (!exito(r)) {
        const int codigo = fallo_odbc(SQL_HANDLE_STMT, h, "SQLTables");
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        return codigo;
    }
    return registrar(conexion, h);
}

// Copies `destino` into the statement's map node and binds that node's `indicador`, so the driver
// writes into memory that stays put. Binding the same column again replaces the earlier
// destination.
int Toolkit::enlazar(int sentencia, int columna, const Columna& destino) {
    const auto s = sentencias_.find(sentencia);
    if (s == sentencias_.end()) return fallo(DB_INVALID_HANDLE, "no such statement");
    // Rejects column 0 and anything the SQLUSMALLINT cast could not hold.
    if (columna < 1 || columna > 32767) return fallo(DB_INVALID_PARAMETER, "column out of range");
    Columna& c = s->second.columnas[columna];
    c = destino;
    const auto numero = static_cast<SQLUSMALLINT>(columna);
    const SQLRETURN r = c.texto != nullptr ? SQLBindCol(s->second.h, numero, SQL_C_CHAR, c.texto, c.tam, &c.indicador)
                                           : SQLBindCol(s->second.h, numero, SQL_C_SLONG, c.entero, 0, &c.indicador);
    if (!exito(r)) {
        s->second.columnas.erase(columna);
        return fallo_odbc(SQL_HANDLE_STMT, s->second.h, "SQLBindCol");
    }
    return correcto();
}

// SQL_NO_DATA comes back as the failure DB_EOF, so a fetch loop ends on any return that is not
// DB_SUCCESS. After each row, every bound column is post-processed.
int Toolkit::siguiente(int sentencia) {
    const auto s = sentencias_.find(sentencia);
    if (s == sentencias_.end()) return fallo(DB_INVALID_HANDLE, "no such statement");
    const SQLRETURN r = SQLFetch(s->second.h);
    if (r == SQL_NO_DATA) return fallo(DB_EOF, "no further row");
    if (!exito(r)) return fallo_odbc(SQL_HANDLE_STMT, s->second.h, "SQLFetch");
    for (auto& [numero, c] : s->second.columnas) {
        // The driver leaves a NULL column's buffer as it was.
        const bool nulo = c.indicador == SQL_NULL_DATA;
        if (nulo && c.texto != nullptr) c.texto[0] = '\0';
        if (nulo && c.entero != nullptr) *c.entero = 0;
        // `estado` gets DB_NULL_DATA for a null value, or else the length the driver reported.
        if (c.estado != nullptr) *c.estado = nulo ? static_cast<long>(DB_NULL_DATA) : static_cast<long>(c.indicador);
    }
    return correcto();
}

// Erasing the entry also drops its bound columns and values, so the caller's buffers are no longer
// written to.
int Toolkit::desactivar(int sentencia) {
    const auto s = sentencias_.find(sentencia);
    if (s == sentencias_.end()) return fallo(DB_INVALID_HANDLE, "no such statement");
    SQLFreeHandle(SQL_HANDLE_STMT, s->second.h);
    sentencias_.erase(s);
    return correcto();
}

int DBConnect(const char* connectionString) {
    return toolkit().conectar(connectionString);
}

int DBDisconnect(int connection) {
    return toolkit().desconectar(connection);
}

int DBActivateSQL(int connection, const char* sql) {
    return toolkit().activar(connection, sql);
}

int DBImmediateSQL(int connection, const char* sql) {
    return toolkit().inmediata(connection, sql);
}

int DBPrepareSQL(int connection, const char* sql) {
    return toolkit().preparar(connection, sql);
}

// The name and the last argument are ignored. Only input values can be bound.
int DBCreateParamChar(int statement, const char*, int direction, const char* value, int) {
    if (direction != DB_PARAM_INPUT) return toolkit().fallo(DB_INVALID_PARAMETER, "only input values");
    return toolkit().parametro(statement, value);
}

int DBExecutePreparedSQL(int statement) {
    return toolkit().ejecutar(statement);
}

int DBBindColChar(int statement, int column, int size, char* buffer, long* status, const char*) {
    if (buffer == nullptr || size < 1) return toolkit().fallo(DB_INVALID_PARAMETER, "no text buffer");
    // The buffer is cleared at once, so it holds "" until a row fills it.
    buffer[0] = '\0';
    Columna c;
    c.texto = buffer;
    c.tam = size;
    c.estado = status;
    return toolkit().enlazar(statement, column, c);
}

int DBBindColInt(int statement, int column, int* value, long* status) {
    if (value == nullptr) return toolkit().fallo(DB_INVALID_PARAMETER, "no int");
    Columna c;
    c.entero = value;
    c.estado = status;
    return toolkit().enlazar(statement, column, c);
}

int DBFetchNext(int statement) {
    return toolkit().siguiente(statement);
}

int DBDeactivateSQL(int statement) {
    return toolkit().desactivar(statement);
}

int DBTables(int connection, const char* qualifier, const char* owner, const char* name, int kind) {
    return toolkit().tablas(connection, qualifier, owner, name, kind);
}

// This is the code left by the most recent toolkit call, whatever that call was.
int DBError(void) {
    return toolkit().error();
}

const char* DBErrorMessage(void) {
    return toolkit().mensaje();
}

// Counts what is still open, for example after closing everything down.
int sql_toolkit::open_connections() {
    return toolkit().conexiones_abiertas();
}

int sql_toolkit::open_statements() {
    return toolkit().sentencias_abiertas();
}

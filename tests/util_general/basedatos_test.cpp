// The database helpers against a real SQLite database through unixODBC and
// the SQLite ODBC driver, with the ODBC configuration of each test in a
// temporary directory (ODBCSYSINI, ODBCINI) and the program's directory
// there too. The sqlite3 program reads the database file independently.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/catalogo.h"
#include "rt/registry.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "textos_prueba.h"
#include "ui/ui.h"
#include "util/sql_toolkit.h"
#include "zorv/basedatos.h"
#include "zorv/registro.h"

namespace {

namespace ut = rt::ui_test;
namespace fs = std::filesystem;

std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The ODBC configuration of the whole run: unixODBC reads ODBCINI and
// ODBCSYSINI once per process, and keeps what it read of the files for 20 s
// by data source name, so the files stay and each test names data sources
// of its own.
class OdbcConfig {
  public:
    static const OdbcConfig& get() {
        static OdbcConfig config;
        return config;
    }
    std::string user() const { return dir_.file("user.ini"); }
    std::string drivers() const { return dir_.file("odbcinst.ini"); }

  private:
    OdbcConfig() {
        std::ofstream(drivers()) << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" KV9TM_SQLITE_ODBC_DRIVER "\n";
        std::ofstream(dir_.file("odbc.ini")).flush();
        std::ofstream(user()).flush();
        ::setenv("ODBCSYSINI", dir_.path().c_str(), 1);
        ::setenv("ODBCINI", user().c_str(), 1);
    }
    kv9tm_test::TempDir dir_;
};

class BaseDatos : public ::testing::Test {
  protected:
    static constexpr const char* kFichero = "zorv.db";

    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        // unixODBC keeps what it read of the configuration for 20 s, keyed
        // by data source name and not by file: each test names its own.
        static int tests = 0;
        origen_ = "ZorvPruebas" + std::to_string(++tests);
        kOrigen = origen_.c_str();
        programa_ = dir_.file("programa");
        datos_ = dir_.file("datos");
        fs::create_directory(programa_);
        fs::create_directory(datos_);
        ASSERT_FALSE(usuario().empty());
        i18n::set_program_dir_override(programa_.c_str());
        texts_ = std::make_unique<util_general_test::Texts>();
        ut::reset();
    }
    void TearDown() override {
        if (hdbc > 0) DBDisconnect(hdbc);
        hdbc = 0;
        EXPECT_EQ(sql_toolkit::open_statements(), 0);
        ut::reset();
        texts_.reset();
        i18n::set_program_dir_override(nullptr);
    }

    static std::string usuario() { return OdbcConfig::get().user(); }
    std::string descripcion() const { return programa_ + "/distsupp.dsn"; }
    std::string base() const { return datos_ + "/" + kFichero; }

    // A data source as a user would have set it up.
    void registrar_a_mano() const {
        std::ofstream(usuario(), std::ios::app) << "[" << kOrigen << "]\nDriver=SQLite3\nDatabase=" << base() << "\n";
    }

    // sqlite3 on the database file: its output, or "ERROR <stderr>".
    std::string sqlite(const std::string& sql) const {
        const auto r = kv9tm_test::run({KV9TM_SQLITE3_PATH, "-batch", base(), sql});
        return r.status == 0 ? r.out : "ERROR " + r.err;
    }

    int conectar(int reconstruir = 0) {
        int h = 0;
        const int r = Zorv_Comprobar_Conexion_dBase(kOrigen, &h, kFichero, datos_.c_str(), reconstruir);
        conexion_ = h;
        return r;
    }

    std::vector<std::string> descripcion_esperada(const std::string& controlador) const {
        return {controlador,
                std::string("DSN=") + kOrigen + ";DLG=2",
                "FIL=MS Access",
                "DBQ=" + datos_ + "/" + kFichero,
                "DefaultDir=" + datos_,
                "Description=DSN for SQL Toolkit",
                "PWD=",
                "UID=admin"};
    }

    bool mensaje_de_error() const {
        return ut::popups().size() == 1 && ut::popups()[0].title == "Error" &&
               ut::popups()[0].message == "Error connecting to the database";
    }

    kv9tm_test::ScopedSettings settings_;
    kv9tm_test::TempDir dir_;
    std::string origen_;
    const char* kOrigen = "";
    std::string programa_, datos_;
    std::unique_ptr<util_general_test::Texts> texts_;
    int conexion_ = 0;
};

TEST_F(BaseDatos, AWorkingDataSourceConnectsAtTheFirstAttemptAndRegistersNothing) {
    registrar_a_mano();
    const std::string antes = slurp(usuario());
    ASSERT_EQ(conectar(1), 0);
    EXPECT_GT(conexion_, 0);
    hdbc = conexion_;
    EXPECT_EQ(slurp(usuario()), antes);
    EXPECT_FALSE(fs::exists(descripcion()));
    EXPECT_TRUE(ut::popups().empty());
    EXPECT_EQ(ut::cursor(), VAL_DEFAULT_CURSOR);
    // The connection reaches the file the data source names.
    ASSERT_EQ(DBImmediateSQL(hdbc, "CREATE TABLE t (n INTEGER)"), DB_SUCCESS);
    ASSERT_EQ(DBImmediateSQL(hdbc, "INSERT INTO t VALUES (41)"), DB_SUCCESS);
    EXPECT_EQ(sqlite("SELECT n FROM t"), "41\n");
}

TEST_F(BaseDatos, AMissingDataSourceIsDescribedAndRegisteredInTheUsersConfiguration) {
    ASSERT_EQ(conectar(), 0);
    EXPECT_GT(conexion_, 0);
    hdbc = conexion_;
    EXPECT_TRUE(ut::popups().empty());
    EXPECT_EQ(kv9tm_test::read_lines(descripcion()), descripcion_esperada("SQLite3"));
    // Each line ends with a line feed, the last one too.
    EXPECT_TRUE(slurp(descripcion()).ends_with("UID=admin\n"));

    // Registered where unixODBC keeps the user's data sources, as odbcinst
    // reads it back.
    const auto r = kv9tm_test::run({"/usr/bin/odbcinst", "-q", "-s", "-n", kOrigen});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Driver=SQLite3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Database=" + base()), std::string::npos) << r.out;

    ASSERT_EQ(DBImmediateSQL(hdbc, "CREATE TABLE t (n INTEGER)"), DB_SUCCESS);
    EXPECT_EQ(sqlite("SELECT count(*) FROM t"), "0\n");

    // Next time the data source is there.
    DBDisconnect(hdbc);
    hdbc = 0;
    const std::string registrado = slurp(usuario());
    ASSERT_EQ(conectar(), 0);
    hdbc = conexion_;
    EXPECT_EQ(slurp(usuario()), registrado);
}

TEST_F(BaseDatos, AnExistingDescriptionIsRegisteredFirstAndKeptUnlessRebuilt) {
    // A description left by an earlier installation, for this data source.
    {
        std::ofstream f(descripcion());
        for (const auto& l : descripcion_esperada("SQLite3"))
            f << l << "\n";
    }
    fs::last_write_time(descripcion(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto hora = fs::last_write_time(descripcion());
    ASSERT_EQ(conectar(), 0);
    hdbc = conexion_;
    EXPECT_EQ(fs::last_write_time(descripcion()), hora);
    EXPECT_NE(slurp(usuario()).find(std::string("[") + kOrigen + "]"), std::string::npos);
}

TEST_F(BaseDatos, AStaleDescriptionFailsWithTheMessageAndIsRewrittenOnlyWhenAsked) {
    // A description for a driver this machine does not have.
    auto stale = descripcion_esperada("Microsoft Access Driver (*.mdb)");
    {
        std::ofstream f(descripcion());
        for (const auto& l : stale)
            f << l << "\n";
    }
    EXPECT_EQ(conectar(0), -1);
    EXPECT_LT(conexion_, 0);
    EXPECT_TRUE(mensaje_de_error());
    EXPECT_EQ(ut::cursor(), VAL_DEFAULT_CURSOR);
    EXPECT_EQ(kv9tm_test::read_lines(descripcion()), stale);
    // Nothing was registered for a driver that is not installed.
    EXPECT_EQ(slurp(usuario()).find(std::string("[") + kOrigen + "]"), std::string::npos);

    ut::clear_popups();
    ASSERT_EQ(conectar(1), 0);
    hdbc = conexion_;
    EXPECT_TRUE(ut::popups().empty());
    EXPECT_EQ(kv9tm_test::read_lines(descripcion()), descripcion_esperada("SQLite3"));
}

TEST_F(BaseDatos, TheDriverIsTheConfiguredOne) {
    ASSERT_EQ(Zorv_GEN_Escribir_char_REG("Database", "Driver", "Missing ODBC Driver"), 0);
    EXPECT_EQ(conectar(), -1);
    EXPECT_TRUE(mensaje_de_error());
    EXPECT_EQ(kv9tm_test::read_lines(descripcion()), descripcion_esperada("Missing ODBC Driver"));
    EXPECT_EQ(slurp(usuario()).find(std::string("[") + kOrigen + "]"), std::string::npos);

    // The SQLite driver under another name in the configuration.
    const std::string otro = "Other ODBC Driver " + origen_;
    std::ofstream(OdbcConfig::get().drivers(), std::ios::app)
        << "[" << otro << "]\nDriver=" KV9TM_SQLITE_ODBC_DRIVER "\n";
    ASSERT_EQ(Zorv_GEN_Escribir_char_REG("Database", "Driver", otro.c_str()), 0);
    ut::clear_popups();
    ASSERT_EQ(conectar(1), 0);
    hdbc = conexion_;
    EXPECT_EQ(kv9tm_test::read_lines(descripcion()), descripcion_esperada(otro));
    EXPECT_NE(slurp(usuario()).find("Driver=" + otro), std::string::npos);
}

TEST_F(BaseDatos, NamesThatWouldAddAttributesOrLinesAreNeverTriedNorWritten) {
    struct Case {
        const char* origen;
        const char* fichero;
    };
    const std::string evil = dir_.file("evil.so");
    for (const Case c : {Case{"x;Driver=/tmp/evil.so", kFichero}, Case{"x]\n[y", kFichero}, Case{"", kFichero},
                         Case{kOrigen, "zorv.db\nDriver=/tmp/evil.so"}}) {
        SCOPED_TRACE(c.origen);
        ut::clear_popups();
        int h = 0;
        EXPECT_EQ(Zorv_Comprobar_Conexion_dBase(c.origen, &h, c.fichero, datos_.c_str(), 1), -1);
        EXPECT_LE(h, 0);
        EXPECT_TRUE(mensaje_de_error());
        EXPECT_EQ(slurp(usuario()).find("evil"), std::string::npos);
        EXPECT_EQ(slurp(descripcion()).find("evil"), std::string::npos);
    }
}

// A new description is checked before the file is touched: refused, it
// leaves the one there as it was (it was deleted first), and no other file
// beside it.
TEST_F(BaseDatos, ARefusedDescriptionLeavesTheExistingOneAsItWas) {
    const auto stale = descripcion_esperada("Microsoft Access Driver (*.mdb)");
    {
        std::ofstream f(descripcion());
        for (const auto& l : stale)
            f << l << "\n";
    }
    const std::string antes = slurp(descripcion());
    struct Case {
        const char* controlador;  // the configured driver
        const char* fichero;
    };
    for (const Case c : {Case{"SQLite3", "zorv.db\nDriver=/tmp/evil.so"}, Case{"SQLite3\tDriver", kFichero}}) {
        SCOPED_TRACE(c.fichero);
        ASSERT_EQ(Zorv_GEN_Escribir_char_REG("Database", "Driver", c.controlador), 0);
        ut::clear_popups();
        int h = 0;
        EXPECT_EQ(Zorv_Comprobar_Conexion_dBase(kOrigen, &h, c.fichero, datos_.c_str(), 1), -1);
        EXPECT_TRUE(mensaje_de_error());
        EXPECT_EQ(slurp(descripcion()), antes);
        std::vector<std::string> junto;
        for (const auto& e : fs::directory_iterator(programa_))
            junto.push_back(e.path().filename().string());
        EXPECT_EQ(junto, std::vector<std::string>{"distsupp.dsn"});
    }
    // Accepted, it replaces the old one whole.
    ASSERT_EQ(Zorv_GEN_Escribir_char_REG("Database", "Driver", "SQLite3"), 0);
    ASSERT_EQ(conectar(1), 0);
    hdbc = conexion_;
    EXPECT_EQ(kv9tm_test::read_lines(descripcion()), descripcion_esperada("SQLite3"));
}

// A description is registered only when all its lines may go into the
// configuration: an attribute line "Driver" would replace the driver that
// line 1 names, and was checked, with any library.
TEST_F(BaseDatos, ADescriptionThatWouldNameAnotherDriverIsNotRegistered) {
    const std::string evil = dir_.file("evil.so");
    std::ofstream(evil) << "not a driver";
    for (const char* clave : {"Driver", " driver ", "DRIVER"}) {
        SCOPED_TRACE(clave);
        {
            std::ofstream f(descripcion());
            for (const auto& l : descripcion_esperada("SQLite3"))
                f << l << "\n";
            f << clave << "=" << evil << "\n";
        }
        ut::clear_popups();
        int h = 0;
        Zorv_Comprobar_Conexion_dBase(kOrigen, &h, kFichero, datos_.c_str(), 0);
        if (h > 0) DBDisconnect(h);
        EXPECT_EQ(slurp(usuario()).find("evil"), std::string::npos);
    }
}

// ---- Statements on a connected database ---------------------------------------------------------

class Sentencias : public BaseDatos {
  protected:
    void SetUp() override {
        BaseDatos::SetUp();
        registrar_a_mano();
        ASSERT_EQ(sqlite("CREATE TABLE articulos (id INTEGER, nombre TEXT, orden INTEGER);"
                         "CREATE TABLE vacia (orden INTEGER);"
                         "CREATE VIEW vista AS SELECT * FROM articulos;"),
                  "");
        ASSERT_EQ(conectar(), 0);
        hdbc = conexion_;
    }
    void filas(const std::string& valores) { ASSERT_EQ(sqlite("INSERT INTO articulos VALUES " + valores), ""); }

    static std::vector<std::pair<std::string, int>> items(int panel, int control) {
        std::vector<std::pair<std::string, int>> out;
        int n = 0;
        GetNumListItems(panel, control, &n);
        for (int i = 0; i < n; ++i) {
            char label[256] = "";
            int value = -1;
            GetLabelFromIndex(panel, control, i, label);
            SetCtrlIndex(panel, control, i);
            GetCtrlVal(panel, control, &value);
            out.emplace_back(label, value);
        }
        return out;
    }
};

TEST_F(Sentencias, NextFreeNumberFillsTheFirstGap) {
    struct Case {
        const char* values;  // "" for none
        int next;
    };
    for (const Case c :
         {Case{"", 1}, Case{"(1),(3)", 2}, Case{"(2),(3)", 1}, Case{"(1),(2),(3)", 4}, Case{"(1),(2),(4)", 3},
          Case{"(3),(1),(2)", 4}, Case{"(1),(1),(2)", 3}, Case{"(NULL),(1),(2)", 3}, Case{"(1),(2147483647)", 2}}) {
        SCOPED_TRACE(c.values);
        ASSERT_EQ(sqlite("DELETE FROM vacia"), "");
        if (c.values[0] != '\0') {
            ASSERT_EQ(sqlite(std::string("INSERT INTO vacia VALUES ") + c.values), "");
        }
        EXPECT_EQ(Zorv_GEN_trae_orden_siguiente("orden", "vacia"), c.next);
    }
}

TEST_F(Sentencias, ListsAreFilledInOrderWithAndWithoutValues) {
    filas("(1, 'tornillo   ', 30), (2, 'arandela', 10), (3, 'tuerca', 20), (4, 'tuerca', 20), (5, 'eje', 40)");
    const int panel = NewPanel(0, "Lists", 0, 0, 300, 300);
    const int lista = NewCtrl(panel, CTRL_LIST_BOX, "", 10, 10);
    const int ring = NewCtrl(panel, CTRL_RING, "", 200, 10);

    EXPECT_EQ(Zorv_GEN_Inserta_Descripciones("", "nombre", 40, "articulos", "", panel, lista), DB_SUCCESS);
    using Items = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(items(panel, lista), (Items{{"arandela", 0}, {"eje", 0}, {"tornillo", 0}, {"tuerca", 0}, {"tuerca", 0}}));

    // Appended after what the control holds; DISTINCT and a condition.
    EXPECT_EQ(Zorv_GEN_Inserta_Descripciones("DISTINCT", "nombre", 40, "articulos", "WHERE orden >= 20", panel, lista),
              DB_SUCCESS);
    EXPECT_EQ(items(panel, lista).size(), 8u);
    EXPECT_EQ(items(panel, lista).back().first, "tuerca");

    EXPECT_EQ(
        Zorv_GEN_Inserta_Descripciones_con_valor("", "nombre", 40, "orden", "articulos", "WHERE id <> 4", panel, ring),
        DB_SUCCESS);
    EXPECT_EQ(items(panel, ring), (Items{{"arandela", 10}, {"eje", 40}, {"tornillo", 30}, {"tuerca", 20}}));

    // At most the given number of characters of each text.
    ClearListCtrl(panel, ring);
    EXPECT_EQ(Zorv_GEN_Inserta_Descripciones_con_valor("", "nombre", 3, "id", "articulos", "WHERE id < 3", panel, ring),
              DB_SUCCESS);
    EXPECT_EQ(items(panel, ring), (Items{{"ara", 2}, {"tor", 1}}));

    // A statement that cannot be opened adds nothing and says so.
    ClearListCtrl(panel, ring);
    EXPECT_LT(Zorv_GEN_Inserta_Descripciones("", "nombre", 40, "no_existe", "", panel, ring), 0);
    EXPECT_TRUE(items(panel, ring).empty());
}

TEST_F(Sentencias, ADeleteWithALongConditionDeletesExactlyTheRowsItNames) {
    std::string valores;
    for (int i = 1; i <= 300; ++i) {
        valores += i > 1 ? ",(" : "(";
        valores += std::to_string(i);
        valores += ", 'fila', ";
        valores += std::to_string(i);
        valores += ")";
    }
    filas(valores);
    // "WHERE id = 7 OR id = 14 OR ..." runs well past 399 characters; cut
    // there it would end in "OR id = 2" or the like and take other rows.
    std::string condicion = "WHERE id = 7";
    for (int i = 14; i <= 300; i += 7)
        condicion += " OR id = " + std::to_string(i);
    ASSERT_GT(condicion.size(), 399u);
    EXPECT_EQ(Zorv_GEN_Borrar_elemento_de_dBase("articulos", condicion.c_str()), DB_SUCCESS);
    EXPECT_EQ(sqlite("SELECT count(*), sum(id % 7 = 0) FROM articulos"), "258|0\n");

    // No matching row is no failure.
    EXPECT_EQ(Zorv_GEN_Borrar_elemento_de_dBase("articulos", "WHERE id = 7"), DB_SUCCESS);
    EXPECT_EQ(sqlite("SELECT count(*) FROM articulos"), "258\n");
}

TEST_F(Sentencias, FragmentsThatWouldChangeTheStatementAreRefusedAndNothingRuns) {
    filas("(1, 'a;b', 1), (2, 'O''Brien', 2), (3, 'x', 3)");
    struct Case {
        const char* tabla;
        const char* condicion;
    };
    const Case refused[] = {
        {"articulos", "WHERE id = 1; DROP TABLE vacia"},
        {"articulos", "WHERE id = 1 -- and the rest"},
        {"articulos", "WHERE id = 1 /* comment */"},
        {"articulos", "WHERE nombre = 'x"},
        {"articulos", "WHERE nombre = \"x"},
        {"articulos; DROP TABLE vacia", ""},
        {"articulos WHERE 1 = 1", ""},
        {"", "WHERE id = 1"},
        {"\"articulos", ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.tabla) + " " + c.condicion);
        EXPECT_EQ(Zorv_GEN_Borrar_elemento_de_dBase(c.tabla, c.condicion), ZORV_BD_SENTENCIA_RECHAZADA);
        EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase(c.tabla, c.condicion), -1);
    }
    EXPECT_EQ(sqlite("SELECT count(*) FROM articulos; SELECT count(*) FROM vacia"), "3\n0\n");
    const int panel = NewPanel(0, "Lists", 0, 0, 300, 300);
    const int lista = NewCtrl(panel, CTRL_LIST_BOX, "", 10, 10);
    for (const char* modificador : {"DISTINCT nombre FROM vacia UNION SELECT", "1,", "*"}) {
        EXPECT_EQ(Zorv_GEN_Inserta_Descripciones(modificador, "nombre", 40, "articulos", "", panel, lista),
                  ZORV_BD_SENTENCIA_RECHAZADA);
    }
    EXPECT_EQ(Zorv_GEN_Inserta_Descripciones("", "nombre, id FROM vacia --", 40, "articulos", "", panel, lista),
              ZORV_BD_SENTENCIA_RECHAZADA);
    int n = -1;
    GetNumListItems(panel, lista, &n);
    EXPECT_EQ(n, 0);

    // Marks inside literals and quoted names are text, not SQL.
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("articulos", "WHERE nombre = 'a;b'"), 0);
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("\"articulos\"", "WHERE \"nombre\" <> '--;'"), 0);
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("[articulos]", "WHERE [id] = 3"), 0);
    // A value quoted with the helper matches itself and nothing else.
    char literal[64];
    ASSERT_EQ(Zorv_GEN_Literal_SQL("O'Brien", literal, sizeof literal), 10);
    EXPECT_STREQ(literal, "'O''Brien'");
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("articulos", (std::string("WHERE nombre = ") + literal).c_str()), 0);
    ASSERT_GT(Zorv_GEN_Literal_SQL("x' OR '1' = '1", literal, sizeof literal), 0);
    EXPECT_EQ(Zorv_GEN_Borrar_elemento_de_dBase("articulos", (std::string("WHERE nombre = ") + literal).c_str()),
              DB_SUCCESS);
    EXPECT_EQ(sqlite("SELECT count(*) FROM articulos"), "3\n");
    EXPECT_EQ(Zorv_GEN_Literal_SQL("O'Brien", literal, 10), -1);
    EXPECT_STREQ(literal, "");
}

// Values bound as parameters reach the real SQLite driver apart from the
// statement: each matches exactly the text it is, quotes and backslashes
// included, and never acts as SQL. A condition whose markers do not match
// the values is refused and runs nothing.
TEST_F(Sentencias, ValuesBoundAsParametersMatchExactlyTheirText) {
    filas(R"((1, 'O''Brien', 1), (2, 'a\', 2), (3, 'x'' OR ''1'' = ''1', 3), (4, 'C:\datos\', 4), (5, 'z', 5),)"
          R"( (6, NULL, 6))");
    const int panel = NewPanel(0, "Lists", 0, 0, 300, 300);
    const int ring = NewCtrl(panel, CTRL_RING, "", 200, 10);
    const auto ids = [&](const char* condicion, std::vector<const char*> valores) {
        ClearListCtrl(panel, ring);
        const int r = Zorv_GEN_Inserta_Descripciones_con_valor_parametros(
            "", "id", 40, "id", "articulos", condicion, valores.data(), static_cast<int>(valores.size()), panel, ring);
        // Appends: GCC 12 at -O3 sees a false overlap in "literal" + std::string.
        std::string found;
        if (r != DB_SUCCESS) found.append("refused ").append(std::to_string(r));
        for (const auto& [label, value] : items(panel, ring)) {
            if (!found.empty()) found += ',';
            found += std::to_string(value);
        }
        return found;
    };
    struct Case {
        const char* condicion;
        std::vector<const char*> valores;
        const char* ids;
    };
    const Case cases[] = {
        {"WHERE nombre = ?", {"O'Brien"}, "1"},
        {"WHERE nombre = ?", {"a\\"}, "2"},
        {"WHERE nombre = ?", {"x' OR '1' = '1"}, "3"},
        {"WHERE nombre = ?", {"C:\\datos\\"}, "4"},
        {"WHERE nombre = ?", {"' OR 1 = 1 --"}, ""},
        {"WHERE nombre = ?", {"a\\' OR 1 = 1 --"}, ""},
        {"WHERE nombre = ? OR nombre = ? ", {"z", "a\\"}, "2,5"},
        {"WHERE nombre IS ?", {nullptr}, "6"},
        {"WHERE nombre = '?' OR id = ?", {"5"}, "5"},
        {"", {}, "1,2,3,4,5,6"},
        // Markers and values that do not match.
        {"WHERE nombre = ?", {}, "refused -20"},
        {"WHERE nombre = ?", {"z", "z"}, "refused -20"},
        {"WHERE nombre = '?'", {"z"}, "refused -20"},
        {"WHERE nombre = ?1", {"z"}, "refused -20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condicion);
        EXPECT_EQ(ids(c.condicion, c.valores), c.ids);
    }
    const char* const uno[] = {"x' OR '1' = '1"};
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase_parametros("articulos", "WHERE nombre = ?", uno, 1), 0);
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase_parametros("articulos", "WHERE nombre = ?", nullptr, 1), -1);
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("articulos", "WHERE nombre = ?"), -1);
    EXPECT_EQ(Zorv_GEN_Borrar_elemento_de_dBase("articulos", "WHERE nombre = ?"), ZORV_BD_SENTENCIA_RECHAZADA);
    EXPECT_EQ(Zorv_GEN_Borrar_elemento_de_dBase_parametros("articulos", "WHERE nombre = ?", uno, 1), DB_SUCCESS);
    EXPECT_EQ(sqlite("SELECT group_concat(id) FROM (SELECT id FROM articulos ORDER BY id)"), "1,2,4,5,6\n");
    // The list of texts, by the parameters' way.
    const char* const cuatro[] = {"4"};
    EXPECT_EQ(Zorv_GEN_Inserta_Descripciones_parametros("", "nombre", 40, "articulos", "WHERE id = ?", cuatro, 1, panel,
                                                        ring),
              DB_SUCCESS);
    EXPECT_EQ(items(panel, ring).back().first, "C:\\datos\\");
}

// SQLite reads 'a\' as the text a\; a driver that takes the backslash for an
// escape reads on to the next quote. The condition below is two harmless
// comparisons to SQLite and "every row" to such a driver: a backslash in a
// literal is refused, and the quoting helper does not quote one.
TEST_F(Sentencias, ABackslashInALiteralIsRefusedAndNotQuoted) {
    filas(R"((1, 'a\', 1), (2, 'b', 2))");
    const char* dos_lecturas = R"(WHERE nombre = 'a\' OR nombre = ' OR 1 = 1 OR nombre = ')";
    EXPECT_EQ(Zorv_GEN_Borrar_elemento_de_dBase("articulos", dos_lecturas), ZORV_BD_SENTENCIA_RECHAZADA);
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("articulos", dos_lecturas), -1);
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("articulos", R"(WHERE nombre = "a\")"), -1);
    EXPECT_EQ(sqlite("SELECT count(*) FROM articulos"), "2\n");
    char literal[64] = "x";
    EXPECT_EQ(Zorv_GEN_Literal_SQL("a\\", literal, sizeof literal), -1);
    EXPECT_STREQ(literal, "");
    EXPECT_EQ(Zorv_GEN_Literal_SQL("\\' OR 1 = 1 --", literal, sizeof literal), -1);
}

TEST_F(Sentencias, ConditionsAndTablesAreTested) {
    filas("(1, 'a', 1), (2, 'b', 2)");
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("articulos", "WHERE nombre = 'b'"), 0);
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("articulos", "WHERE nombre = 'c'"), -1);
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("articulos", ""), 0);
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("vacia", ""), -1);
    EXPECT_EQ(Zorv_GEN_Ver_condicion_en_dBase("no_existe", ""), -1);
    EXPECT_EQ(Zorv_GEN_Existe_tabla("articulos"), 1);
    EXPECT_EQ(Zorv_GEN_Existe_tabla("vista"), 1);
    EXPECT_EQ(Zorv_GEN_Existe_tabla("no_existe"), 0);
    EXPECT_EQ(Zorv_GEN_Existe_tabla("articulos; DROP TABLE vacia"), 0);
    EXPECT_EQ(Zorv_GEN_trae_orden_siguiente("orden", "no_existe"), 1);
}

// ---- The table chooser --------------------------------------------------------------------------

class Selector : public Sentencias {
  protected:
    void SetUp() override {
        Sentencias::SetUp();
        ASSERT_EQ(sqlite("CREATE TABLE clientes (n INTEGER); CREATE TABLE clientes_old (n INTEGER);"), "");
    }
    // The chooser's controls, found by kind on the panel in view.
    struct Vista {
        int panel = 0, lista = 0, aceptar = 0, cancelar = 0;
        std::vector<std::string> nombres;
        std::string titulo;
        int alto = 0, ancho = 0;
    };
    static Vista ver() {
        Vista v;
        v.panel = GetActivePanel();
        char title[256] = "";
        GetPanelAttribute(v.panel, ATTR_TITLE, title);
        v.titulo = title;
        GetPanelAttribute(v.panel, ATTR_PANEL_HEIGHT, &v.alto);
        GetPanelAttribute(v.panel, ATTR_PANEL_WIDTH, &v.ancho);
        for (int id = 1; id < 16; ++id) {
            int style = 0;
            if (GetCtrlAttribute(v.panel, id, ATTR_CTRL_STYLE, &style) < 0) continue;
            if (style == CTRL_LIST_BOX) v.lista = id;
            if (style == CTRL_COMMAND_BUTTON) {
                (ut::label(v.panel, id) == "Accept" ? v.aceptar : v.cancelar) = id;
            }
        }
        int n = 0;
        GetNumListItems(v.panel, v.lista, &n);
        for (int i = 0; i < n; ++i) {
            char label[256] = "";
            GetLabelFromIndex(v.panel, v.lista, i, label);
            v.nombres.emplace_back(label);
        }
        return v;
    }
};

TEST_F(Selector, NoQualifyingTableGivesOneWithoutAPanel) {
    bool waited = false;
    ut::when_idle([&] { waited = true; });
    char tabla[ZORV_BD_NOMBRE_TABLA] = "stale";
    EXPECT_EQ(Zorv_GEN_Selecciona_Tabla_de_base_de_datos(hdbc, tabla, "", "zzz"), 1);
    EXPECT_STREQ(tabla, "");
    EXPECT_FALSE(waited);
    EXPECT_EQ(GetActivePanel(), 0);
    // The tables that hold the required text are the ones excluded.
    EXPECT_EQ(Zorv_GEN_Selecciona_Tabla_de_base_de_datos(hdbc, tabla, "cli", "cli"), 1);
    EXPECT_FALSE(waited);
}

TEST_F(Selector, TheChosenTableIsGivenBack) {
    struct Case {
        const char* excluido;
        const char* requerido;
        std::vector<std::string> offered;  // tables only, never the view
    };
    const Case cases[] = {
        // An empty excluded text excludes nothing.
        {"", "", {"articulos", "clientes", "clientes_old", "vacia"}},
        {"old", "cli", {"clientes"}},
        {"", "cli", {"clientes", "clientes_old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.excluido) + "/" + c.requerido);
        Vista vista;
        ut::when_idle([&] {
            vista = ver();
            ut::select(vista.panel, vista.lista, static_cast<int>(vista.nombres.size()) - 1);
            ut::press(vista.panel, vista.aceptar);
        });
        char tabla[ZORV_BD_NOMBRE_TABLA] = "stale";
        EXPECT_EQ(Zorv_GEN_Selecciona_Tabla_de_base_de_datos(hdbc, tabla, c.excluido, c.requerido), 0);
        auto offered = vista.nombres;
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(tabla, vista.nombres.back());
        EXPECT_EQ(vista.titulo, "Tables of the database");
        EXPECT_EQ(vista.alto, 200);
        EXPECT_EQ(vista.ancho, 300);
        // The panel is gone.
        EXPECT_LT(GetPanelAttribute(vista.panel, ATTR_PANEL_VISIBLE, &vista.alto), 0);
    }
}

TEST_F(Selector, CancelOrNothingSelectedGivesMinusOne) {
    char tabla[ZORV_BD_NOMBRE_TABLA] = "stale";
    ut::when_idle([] {
        const Vista v = ver();
        ut::press(v.panel, v.cancelar);
    });
    EXPECT_EQ(Zorv_GEN_Selecciona_Tabla_de_base_de_datos(hdbc, tabla, "", ""), -1);
    EXPECT_STREQ(tabla, "");

    // A filled list box always has a current item here; only a list left
    // empty has none.
    std::strcpy(tabla, "stale");
    ut::when_idle([] {
        const Vista v = ver();
        ClearListCtrl(v.panel, v.lista);
        ut::press(v.panel, v.aceptar);
    });
    EXPECT_EQ(Zorv_GEN_Selecciona_Tabla_de_base_de_datos(hdbc, tabla, "", ""), -1);
    EXPECT_STREQ(tabla, "");
    EXPECT_EQ(GetActivePanel(), 0);

    // Closing the window is no answer: the chooser waits for a button.
    ut::when_idle([] { ut::close(ver().panel); });
    std::string first;
    ut::when_idle([&] {
        const Vista v = ver();
        first = v.nombres.at(0);
        ut::press(v.panel, v.aceptar);
    });
    EXPECT_EQ(Zorv_GEN_Selecciona_Tabla_de_base_de_datos(hdbc, tabla, "", ""), 0);
    EXPECT_EQ(tabla, first);
}

TEST_F(Sentencias, ATableControlIsCleared) {
    const int panel = NewPanel(0, "Table", 0, 0, 300, 300);
    const int tabla = NewCtrl(panel, CTRL_TABLE, "", 10, 10);
    InsertTableColumns(panel, tabla, -1, 3);
    InsertTableRows(panel, tabla, -1, 5);
    EXPECT_GE(Zorv_GEN_Borra_tabla(panel, tabla), 0);
    int rows = -1;
    GetNumTableRows(panel, tabla, &rows);
    EXPECT_EQ(rows, 0);
    int visible = 0;
    GetCtrlAttribute(panel, tabla, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 1);
}

// ---- The toolkit itself -------------------------------------------------------------------------

TEST_F(Sentencias, ToolkitFetchesBindsNullsAndReportsFailures) {
    filas("(1, NULL, NULL), (2, 'dos', 22)");
    const int st = DBActivateSQL(hdbc, "SELECT nombre, orden FROM articulos ORDER BY id");
    ASSERT_GT(st, 0);
    char texto[8] = "x";
    int n = 5;
    long s1 = 0, s2 = 0;
    ASSERT_EQ(DBBindColChar(st, 1, sizeof texto, texto, &s1, ""), DB_SUCCESS);
    ASSERT_EQ(DBBindColInt(st, 2, &n, &s2), DB_SUCCESS);
    ASSERT_EQ(DBFetchNext(st), DB_SUCCESS);
    EXPECT_STREQ(texto, "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s1, DB_NULL_DATA);
    EXPECT_EQ(s2, DB_NULL_DATA);
    ASSERT_EQ(DBFetchNext(st), DB_SUCCESS);
    EXPECT_STREQ(texto, "dos");
    EXPECT_EQ(n, 22);
    EXPECT_EQ(s1, 3);
    EXPECT_EQ(DBFetchNext(st), DB_EOF);
    EXPECT_EQ(DBDeactivateSQL(st), DB_SUCCESS);
    EXPECT_EQ(DBDeactivateSQL(st), DB_INVALID_HANDLE);

    EXPECT_EQ(DBImmediateSQL(hdbc, "SELECT FROM WHERE"), DB_ODBC_ERROR);
    EXPECT_EQ(DBError(), DB_ODBC_ERROR);
    EXPECT_NE(std::string(DBErrorMessage()).find("SQLExecDirect"), std::string::npos);
    EXPECT_EQ(DBImmediateSQL(hdbc, "DELETE FROM vacia"), DB_SUCCESS);
    EXPECT_EQ(DBError(), DB_SUCCESS);
    EXPECT_STREQ(DBErrorMessage(), "");
    EXPECT_EQ(DBConnect("DSN=NoSuchSource;DLG=2"), DB_ODBC_ERROR);
    EXPECT_NE(std::string(DBErrorMessage()).find("IM002"), std::string::npos) << DBErrorMessage();
    EXPECT_EQ(DBActivateSQL(12345, "SELECT 1"), DB_INVALID_HANDLE);
}

}  // namespace

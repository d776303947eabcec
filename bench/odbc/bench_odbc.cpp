// One run: a 10,000-row SQLite table read through unixODBC and the SQLite
// ODBC driver, by Zorv_GEN_Inserta_Descripciones into a list box of the
// headless toolkit, and by unixODBC's isql with the same SELECT, its output
// thrown away. The data source lives in a temporary unixODBC configuration.
//
// Usage: bench_odbc [rows=10000] [ODBC driver library]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/bench_common.h"
#include "ui/ui.h"
#include "util/sql_toolkit.h"
#include "zorv/basedatos.h"

using bench::wall_seconds;

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string driver = argc > 2 ? argv[2] : "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
    std::string templ = (std::filesystem::temp_directory_path() / "bench-odbc-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return 1;
    const std::string dir = templ;
    const std::string db = dir + "/bench.db";
    std::ofstream(dir + "/odbcinst.ini") << "[SQLite3]\nDriver=" << driver << "\n";
    std::ofstream(dir + "/odbc.ini").flush();
    std::ofstream(dir + "/user.ini") << "[ZorvBench]\nDriver=SQLite3\nDatabase=" << db << "\n";
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/user.ini").c_str(), 1);

    // The table, filled in one transaction through the toolkit.
    int h = 0;
    if (Zorv_Comprobar_Conexion_dBase("ZorvBench", &h, "bench.db", dir.c_str(), 0) != 0) {
        std::fprintf(stderr, "bench_odbc: no connection: %s\n", DBErrorMessage());
        return 1;
    }
    hdbc = h;
    DBImmediateSQL(hdbc, "CREATE TABLE articulos (id INTEGER, nombre TEXT)");
    DBImmediateSQL(hdbc, "BEGIN");
    for (int i = 0; i < rows; ++i) {
        const std::string sql = "INSERT INTO articulos VALUES (" + std::to_string(i) + ", 'articulo numero " +
                                std::to_string((i * 7919) % rows) + "')";
        DBImmediateSQL(hdbc, sql.c_str());
    }
    DBImmediateSQL(hdbc, "COMMIT");

    const int panel = NewPanel(0, "bench", 0, 0, 300, 300);
    const int list = NewCtrl(panel, CTRL_LIST_BOX, "", 10, 10);
    const double t0 = wall_seconds();
    const int closed = Zorv_GEN_Inserta_Descripciones("", "nombre", 40, "articulos", "", panel, list);
    const double ours = wall_seconds() - t0;
    int items = 0;
    GetNumListItems(panel, list, &items);

    const std::string query = dir + "/query.sql";
    std::ofstream(query) << "SELECT nombre FROM articulos ORDER BY nombre\n";
    const double t1 = wall_seconds();
    const int isql = bench::run_quietly({"isql", "-b", "-d,", "ZorvBench"}, query);
    const double theirs = wall_seconds() - t1;

    DBDisconnect(hdbc);
    std::filesystem::remove_all(dir);
    std::printf("rows %d, list items %d (close %d), isql status %d\n", rows, items, closed, isql);
    std::printf("Zorv_GEN_Inserta_Descripciones  %8.1f ms\n", ours * 1e3);
    std::printf("isql (process start included)   %8.1f ms\n", theirs * 1e3);
    std::printf("ratio ours / isql               %8.2f\n", ours / theirs);
    return items == rows && isql == 0 ? 0 : 1;
}

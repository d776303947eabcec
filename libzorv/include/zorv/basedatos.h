/** \file
 * Database helpers over ODBC: making sure the data source exists and
 * connecting to it, filling list controls from a table column, deleting
 * rows, testing a condition, the next free order number, testing whether a
 * table exists, letting the user pick a table, clearing a table control.
 *
 * The default database is SQLite through its ODBC driver (Debian
 * libsqliteodbc, driver "SQLite3"); another ODBC driver is named by the
 * setting "SOFTWARE\<program title>\Database" value "Driver", or reached
 * through a data source of its own.
 *
 * Statements are formed from the caller's fragments: table and column names,
 * a modifier (DISTINCT, ALL, DISTINCTROW, TOP n) and a condition (a WHERE
 * clause, or ""). A statement is never cut, whatever its length. A fragment
 * that would change the statement beyond its place is refused and nothing is
 * run: a name that is not a name (letters, digits, '_', '$', dotted parts,
 * or a part quoted in "", [] or ``), a modifier of other words, a condition
 * with ';', a comment or an unclosed quote outside its literals, or a
 * backslash inside one (drivers differ on what it means there).
 *
 * Values go best as parameters: the ..._parametros operations take a
 * condition with a '?' where each value goes and the values apart, which
 * travel to the driver bound to the statement and are never read as SQL.
 * Zorv_GEN_Literal_SQL quotes a value into a condition instead.
 *
 * In libzorv-db.so: link with `pkg-config --cflags --libs zorv-db`.
 */
#ifndef ZORV_BASEDATOS_H
#define ZORV_BASEDATOS_H

#include "zorv/export.h"

#include <stddef.h>

ZORV_BEGIN_DECLS

/** The connection the statement operations use: a handle > 0 delivered by
 * Zorv_Comprobar_Conexion_dBase and kept here by the caller. */
ZORV_API extern int hdbc;

enum {
    /** Result of an operation whose statement was refused (see above). */
    ZORV_BD_SENTENCIA_RECHAZADA = -20,
    /** Size of the table chooser's output, NUL included: longer table names
     * are not offered. */
    ZORV_BD_NOMBRE_TABLA = 128
};

/** Connects to the data source `origen` ("DSN=%s"); the handle (> 0, or a
 * negative code of the failed attempt) goes to *conexion. When the data
 * source is missing, registers it in the user's ODBC configuration, first
 * from the description "distsupp.dsn" in the program's directory when that
 * exists and names this data source; then, when that does not connect and
 * the file is missing or `reconstruir` is not 0, writes the description anew
 * for directorio/fichero and the configured driver and registers from it.
 * No external program is run. 0 connected; -1 not, after the message of
 * texts 21 and 163. */
ZORV_API int Zorv_Comprobar_Conexion_dBase(const char* origen, int* conexion, const char* fichero,
                                           const char* directorio, int reconstruir);

/** "SELECT <modificador> <columna> FROM <tabla> <condicion> ORDER BY <columna>"
 * on hdbc: each text, trailing spaces cut and at most maximo characters, is
 * appended to the list box or ring (panel, control) with the value 0.
 * Returns the result of closing the statement (0), a negative code when it
 * could not be opened, or ZORV_BD_SENTENCIA_RECHAZADA. */
ZORV_API int Zorv_GEN_Inserta_Descripciones(const char* modificador, const char* columna, int maximo, const char* tabla,
                                            const char* condicion, int panel, int control);

/** The same with a second column, an integer, as each item's value:
 * "SELECT <modificador> <texto>,<valor> FROM <tabla> <condicion> ORDER BY <texto>". */
ZORV_API int Zorv_GEN_Inserta_Descripciones_con_valor(const char* modificador, const char* columna_texto, int maximo,
                                                      const char* columna_valor, const char* tabla,
                                                      const char* condicion, int panel, int control);

/** "DELETE FROM <tabla> <condicion>" (an empty condition deletes every row).
 * 0, a negative code of the driver, or ZORV_BD_SENTENCIA_RECHAZADA. */
ZORV_API int Zorv_GEN_Borrar_elemento_de_dBase(const char* tabla, const char* condicion);

/** 0 when "SELECT * FROM <tabla> <condicion>" gives a row, -1 otherwise. */
ZORV_API int Zorv_GEN_Ver_condicion_en_dBase(const char* tabla, const char* condicion);

/** The operations above with values bound as parameters: `condicion` holds
 * one '?' (outside its literals and quoted names; no numbered "?1") for each
 * of the n_valores texts of `valores`, in order, and each is compared as the
 * text it is, whatever quotes or backslashes it holds; a null value is SQL
 * NULL. A condition whose markers do not match the values in number is
 * refused like any other (ZORV_BD_SENTENCIA_RECHAZADA, or -1 from the
 * condition test):
 *
 *   const char* valores[] = {nombre};
 *   Zorv_GEN_Ver_condicion_en_dBase_parametros("clientes", "WHERE Nombre = ?", valores, 1);
 *
 * The operations above are these with no values. */
ZORV_API int Zorv_GEN_Inserta_Descripciones_parametros(const char* modificador, const char* columna, int maximo,
                                                       const char* tabla, const char* condicion,
                                                       const char* const* valores, int n_valores, int panel,
                                                       int control);
ZORV_API int Zorv_GEN_Inserta_Descripciones_con_valor_parametros(const char* modificador, const char* columna_texto,
                                                                 int maximo, const char* columna_valor,
                                                                 const char* tabla, const char* condicion,
                                                                 const char* const* valores, int n_valores, int panel,
                                                                 int control);
ZORV_API int Zorv_GEN_Borrar_elemento_de_dBase_parametros(const char* tabla, const char* condicion,
                                                          const char* const* valores, int n_valores);
ZORV_API int Zorv_GEN_Ver_condicion_en_dBase_parametros(const char* tabla, const char* condicion,
                                                        const char* const* valores, int n_valores);

/** The first free whole number from 1 in the integer column: 1, 3 gives 2;
 * 2, 3 gives 1; an empty table 1; 1, 2, 3 gives 4. NULLs are passed over;
 * -1 when the number would not fit an int. */
ZORV_API int Zorv_GEN_trae_orden_siguiente(const char* columna, const char* tabla);

/** 1 when "SELECT * FROM <tabla>" can be run, 0 otherwise. */
ZORV_API int Zorv_GEN_Existe_tabla(const char* tabla);

/** Lets the user pick one of the tables of the connection whose names hold
 * `requerido` and do not hold `excluido` (an empty text requires or excludes
 * nothing), in a panel of text 367. `tabla` (ZORV_BD_NOMBRE_TABLA bytes) is
 * emptied first and receives the choice. 0 chosen; -1 cancelled or nothing
 * selected; 1 no table qualified (no panel shown). */
ZORV_API int Zorv_GEN_Selecciona_Tabla_de_base_de_datos(int conexion, char* tabla, const char* excluido,
                                                        const char* requerido);

/** Hides the table control, deletes its columns and rows, shows it again;
 * the result of the last user-interface call. */
ZORV_API int Zorv_GEN_Borra_tabla(int panel, int control);

/** Writes `texto` as an SQL string literal, in single quotes with every quote
 * doubled, for conditions formed from values: WHERE Nombre = <literal>.
 * tamano bytes at most, NUL included; the number of characters written, or
 * -1 (and "" when tamano > 0) when it does not fit or holds a backslash (no
 * literal reads the same to every driver: bind it as a parameter). */
ZORV_API int Zorv_GEN_Literal_SQL(const char* texto, char* literal, size_t tamano);

ZORV_END_DECLS

#endif /* ZORV_BASEDATOS_H */

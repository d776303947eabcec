// SQL toolkit: connections and statements over the ODBC API (unixODBC), by
// small integer handles, the way the library's database helpers use them.
// Results are DB_SUCCESS (0) or a negative DB_... code; the driver's own
// diagnostics of the last failure are kept for DBError / DBErrorMessage.
#pragma once

#include <string>

enum {
    DB_SUCCESS = 0,
    DB_EOF = -5,                 // DBFetchNext: no further row
    DB_ODBC_ERROR = -10,         // the driver manager or the driver failed; see DBErrorMessage
    DB_INVALID_HANDLE = -11,     // no such connection or statement
    DB_INVALID_PARAMETER = -12,  // null text, bad column number, buffer of no size
    DB_OUT_OF_MEMORY = -13,
};

// Status of a bound column after DBFetchNext: the length of the value, or
// DB_NULL_DATA for SQL NULL (the text bound is then "", the int 0).
enum { DB_NULL_DATA = -1 };

// Parameter directions for DBCreateParamChar (only input values).
enum { DB_PARAM_INPUT = 1 };

// Table kinds for DBTables.
enum { DB_TBL_ALL = 0, DB_TBL_TABLE = 1, DB_TBL_VIEW = 2, DB_TBL_SYSTEM_TABLE = 3 };

// Opens a connection with an ODBC connection string ("DSN=name", any
// attributes the driver knows). The toolkit's own attribute DLG (whether a
// dialog may ask for what is missing) is taken out: there is no dialog, the
// connection never prompts. A handle > 0, or a negative code.
int DBConnect(const char* connectionString);
int DBDisconnect(int connection);

// Runs a statement and keeps it open for fetching: a statement handle > 0,
// or a negative code.
int DBActivateSQL(int connection, const char* sql);
// Runs a statement that gives no rows (DELETE, INSERT, CREATE ...).
int DBImmediateSQL(int connection, const char* sql);
// A statement prepared with '?' markers for values, given by
// DBCreateParamChar in the order of the markers and run by
// DBExecutePreparedSQL; then fetched like an activated one, and closed with
// DBDeactivateSQL. The values go to the driver apart from the statement:
// whatever they hold, they are never read as SQL. A statement handle > 0, or
// a negative code.
int DBPrepareSQL(int connection, const char* sql);
// The value of the next marker, as text (copied: the caller's buffer need not
// outlive the call); a null value is SQL NULL. name is not used; direction
// must be DB_PARAM_INPUT; size is the caller's buffer size and not used.
int DBCreateParamChar(int statement, const char* name, int direction, const char* value, int size);
// Runs the prepared statement with its values. A statement that changes no
// row is a success.
int DBExecutePreparedSQL(int statement);
// Binds column `column` (from 1) to a text buffer of `size` bytes, NUL
// included; a longer value is cut to fit. status (may be null) receives the
// value's length or DB_NULL_DATA at every fetch. format is not used.
int DBBindColChar(int statement, int column, int size, char* buffer, long* status, const char* format);
int DBBindColInt(int statement, int column, int* value, long* status);
// DB_SUCCESS while a row was fetched into the bound columns, DB_EOF after the
// last, a negative code on failure.
int DBFetchNext(int statement);
int DBDeactivateSQL(int statement);
// One row per table of the connection: qualifier, owner, name, kind as
// columns 1 to 4. Null or empty patterns restrict nothing; kind one of
// DB_TBL_... A statement handle > 0, or a negative code.
int DBTables(int connection, const char* qualifier, const char* owner, const char* name, int kind);

// Code and text of the last failure (DB_SUCCESS and "" when the last call
// went well). The text holds the driver's diagnostic records, one a line.
int DBError(void);
const char* DBErrorMessage(void);

namespace sql_toolkit {
// Open connections and statements (tests check that nothing stays open).
int open_connections();
int open_statements();
}  // namespace sql_toolkit

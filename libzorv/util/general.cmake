# Dates, texts and disk (in libzorv); the database helpers (libzorv-db); the
# password store (libzorv-claves). The database and the password store have
# shared libraries of their own, so that a program that calls neither loads
# neither ODBC nor libsodium.
find_package(PkgConfig REQUIRED)
# GLOBAL: lib/ links each shared library with what its parts link, from another folder.
pkg_check_modules(KV9TM_ODBC REQUIRED IMPORTED_TARGET GLOBAL odbc odbcinst)
pkg_check_modules(KV9TM_SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)

add_library(kv9tm_util_general STATIC fechas.cpp)
zorv_library_part(kv9tm_util_general)
target_link_libraries(kv9tm_util_general PUBLIC kv9tm_util kv9tm_i18n kv9tm_rt)

# The SQL toolkit: our thin layer over the ODBC API, which the database
# helpers use as they would use the platform's.
add_library(kv9tm_sql_toolkit STATIC sql_toolkit.cpp)
zorv_library_part(kv9tm_sql_toolkit db)
target_link_libraries(kv9tm_sql_toolkit PRIVATE PkgConfig::KV9TM_ODBC)

add_library(kv9tm_util_db STATIC basedatos.cpp)
zorv_library_part(kv9tm_util_db db)
target_link_libraries(kv9tm_util_db PUBLIC kv9tm_sql_toolkit kv9tm_util_general kv9tm_util kv9tm_ui kv9tm_i18n
                                    kv9tm_rt PRIVATE PkgConfig::KV9TM_ODBC)

add_library(kv9tm_util_claves STATIC claves.cpp)
zorv_library_part(kv9tm_util_claves claves)
target_link_libraries(kv9tm_util_claves PUBLIC kv9tm_util kv9tm_ui kv9tm_i18n kv9tm_rt
                                        PRIVATE PkgConfig::KV9TM_SODIUM)

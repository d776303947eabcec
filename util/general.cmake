# Dates, texts and disk; the database helpers; the password store.
find_package(PkgConfig REQUIRED)
# GLOBAL: lib/ links libzorv.so with what the parts link, from another folder.
pkg_check_modules(KV9TM_ODBC REQUIRED IMPORTED_TARGET GLOBAL odbc odbcinst)
pkg_check_modules(KV9TM_SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)

# The SQL toolkit: our thin layer over the ODBC API, which the database
# helpers use as they would use the platform's.
add_library(kv9tm_sql_toolkit STATIC sql_toolkit.cpp)
zorv_library_part(kv9tm_sql_toolkit)
target_include_directories(kv9tm_sql_toolkit PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kv9tm_sql_toolkit PRIVATE PkgConfig::KV9TM_ODBC)

add_library(kv9tm_util_general STATIC fechas.cpp basedatos.cpp claves.cpp)
zorv_library_part(kv9tm_util_general)
target_link_libraries(kv9tm_util_general PUBLIC kv9tm_sql_toolkit kv9tm_util kv9tm_ui kv9tm_i18n kv9tm_rt
                                         PRIVATE PkgConfig::KV9TM_ODBC PkgConfig::KV9TM_SODIUM)

# The PQX7 three-phase analyser: its register functions, one table of them
# (pqx7_tabla.h) run by one reader and writer (pqx7.cpp).
add_library(kv9tm_drivers_pqx7 STATIC pqx7.cpp)
zorv_library_part(kv9tm_drivers_pqx7)
target_link_libraries(kv9tm_drivers_pqx7 PUBLIC kv9tm_comm kv9tm_i18n kv9tm_rt)

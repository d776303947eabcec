# The PQX7 driver's decoding of replies into the caller's arrays.
kv9tm_fuzz_target(fuzz_pqx7_decode SOURCES fuzz_pqx7_decode.cpp LIBS kv9tm_drivers_pqx7 LABELS pqx7)

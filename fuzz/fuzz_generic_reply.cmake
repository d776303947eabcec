# The generic engine's reply handling over a line in memory.
kv9tm_fuzz_target(fuzz_generic_reply SOURCES fuzz_generic_reply.cpp LIBS kv9tm_engines_generico LABELS generico)

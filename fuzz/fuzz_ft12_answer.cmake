# The FT1.2 answer handling of the Tipo 3 engines, over a pty.
kv9tm_fuzz_target(fuzz_ft12_answer SOURCES fuzz_ft12_answer.cpp LIBS kv9tm_engines_tipo3 LABELS tipo3)

# The CZ2000 reader's answer handling: the log-in key and the counter records.
kv9tm_fuzz_target(fuzz_cz2000_answer SOURCES fuzz_cz2000_answer.cpp LIBS kv9tm_engines_cz2000 LABELS cz2000)

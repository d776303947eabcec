# The modem's result texts: the answer buffer and the reading of the words.
kv9tm_fuzz_target(fuzz_modem_result SOURCES fuzz_modem_result.cpp LIBS kv9tm_engines_modem_respuesta LABELS engines)

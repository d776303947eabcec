# The relay client's handling of answers, against a server played on a
# loopback socket.
kv9tm_fuzz_target(fuzz_relay_answer SOURCES fuzz_relay_answer.cpp
                  LIBS kv9tm_engines_relay kv9tm_engines_generico kv9tm_ui_test_support
                  LABELS relay)

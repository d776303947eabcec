# The relay server's reading of requests: the reader alone, and the server in
# this process over a loopback connection.
kv9tm_fuzz_target(fuzz_relay_request SOURCES fuzz_relay_request.cpp LIBS kv9tm_engines_relay_server LABELS relay)

# The data source description "distsupp.dsn": its reader, its writer and
# the check of what may be registered.
kv9tm_fuzz_target(fuzz_distsupp_dsn SOURCES fuzz_distsupp_dsn.cpp LIBS kv9tm_util_db LABELS util_general)

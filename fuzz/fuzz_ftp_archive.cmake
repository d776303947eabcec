# The archive an FTP fetch brings: the entry that may become the database
# and its extraction.
kv9tm_fuzz_target(fuzz_ftp_archive SOURCES fuzz_ftp_archive.cpp LIBS kv9tm_util_transfer PkgConfig::KV9TM_LIBZIP
                  LABELS util_transfer)

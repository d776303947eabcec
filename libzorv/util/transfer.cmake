# The small dialogs with the self-closing message (in libzorv), and the FTP
# transfer of a database (libcurl for the transfer, libzip for the archive),
# which has a shared library of its own, libzorv-transfer, so that a program
# that does not transfer loads neither. Included from util/CMakeLists.txt, so
# paths are relative to util/.
find_package(PkgConfig REQUIRED)
# GLOBAL: lib/ links each shared library with what its parts link.
if(NOT TARGET PkgConfig::KV9TM_LIBCURL)
  pkg_check_modules(KV9TM_LIBCURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
endif()
if(NOT TARGET PkgConfig::KV9TM_LIBZIP)
  pkg_check_modules(KV9TM_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
endif()

add_library(kv9tm_util_dialogos STATIC dialogos.cpp)
zorv_library_part(kv9tm_util_dialogos)
target_link_libraries(kv9tm_util_dialogos PUBLIC kv9tm_engines_ui kv9tm_ui kv9tm_i18n kv9tm_rt)

add_library(kv9tm_util_transfer STATIC ftp.cpp)
zorv_library_part(kv9tm_util_transfer transfer)
target_link_libraries(kv9tm_util_transfer
  PUBLIC kv9tm_util kv9tm_engines_ui kv9tm_ui kv9tm_i18n kv9tm_rt
  PRIVATE PkgConfig::KV9TM_LIBCURL PkgConfig::KV9TM_LIBZIP)

# FTP transfer of a database (libcurl for the transfer, libzip for the
# archive) and the small dialogs with the self-closing message. Included from
# util/CMakeLists.txt, so paths are relative to util/.
find_package(PkgConfig REQUIRED)
# GLOBAL: lib/ links libzorv.so with what each part links.
if(NOT TARGET PkgConfig::KV9TM_LIBCURL)
  pkg_check_modules(KV9TM_LIBCURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
endif()
if(NOT TARGET PkgConfig::KV9TM_LIBZIP)
  pkg_check_modules(KV9TM_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
endif()

add_library(kv9tm_util_transfer STATIC ftp.cpp dialogos.cpp)
zorv_library_part(kv9tm_util_transfer)
target_link_libraries(kv9tm_util_transfer
  PUBLIC kv9tm_util kv9tm_engines_ui kv9tm_ui kv9tm_i18n kv9tm_rt
  PRIVATE PkgConfig::KV9TM_LIBCURL PkgConfig::KV9TM_LIBZIP)

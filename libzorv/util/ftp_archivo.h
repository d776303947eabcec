// The fetched archive, as the FTP transfer reads it: the one entry that may
// become the database, and its extraction. Internal to the library (the
// tests and the fuzz target reach it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct zip;

namespace zorv::detail {

// Largest database a fetch brings, unless the setting ZORV_FTP_MAXIMO says
// otherwise: 1 GiB.
inline constexpr std::uint64_t kMaximoBaseFtp = std::uint64_t{1} << 30;

// The index of the entry that holds the database: the one named exactly
// `nombre`, a regular file (no directory, no symbolic link, no
// device), of at most `limite` bytes by its own count. -1 otherwise, with
// the reason in *fallo.
std::int64_t entrada_de_la_base(zip* za, const std::string& nombre, std::uint64_t limite, std::string* fallo);

// Opens the archive with libzip's consistency checks, reads that entry to
// its end with its checksum checked and at most `limite` bytes into a
// temporary file beside `base`, and renames it over `base` (whose
// permissions it keeps). "" when done; otherwise why not, and `base` is as
// it was.
std::string extraer_base(const std::filesystem::path& archivo, const std::string& nombre,
                         const std::filesystem::path& base, std::uint64_t limite);

}  // namespace zorv::detail

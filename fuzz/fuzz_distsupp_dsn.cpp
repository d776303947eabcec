// Fuzz target for the data source description "distsupp.dsn": arbitrary
// bytes as the file, and the same bytes cut at NULs into the four pieces a
// description is written from (driver, data source, directory, file).
// Checks: what the reader gives back is in the file (the driver is line 1,
// the data source runs to the first ';' of line 2, every attribute is a
// line of the file with a key before its '='); what may be registered holds
// no control character, no bracketed or '=' key and no "Driver" key; a
// description written from pieces that pass the writer's checks reads back
// as exactly those pieces, with its eight lines.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "util/basedatos_descripcion.h"

namespace {

using zorv::detail::DescripcionOrigen;

bool has_control(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); });
}

std::string upper_trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The file's lines as the reader cuts them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(i, end - i);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        i = end + 1;
    }
    return lines;
}

void check_read(std::string_view text) {
    DescripcionOrigen d;
    const bool read = zorv::detail::leer_descripcion(text, d);
    const std::vector<std::string_view> lines = lines_of(text);
    if (read != (lines.size() >= 2 && lines[1].starts_with("DSN="))) fuzz::fault("read verdict");
    if (!read) return;
    if (d.controlador != lines[0]) fuzz::fault("driver is not line 1");
    if (d.origen.find(';') != std::string::npos || !lines[1].substr(4).starts_with(d.origen))
        fuzz::fault("data source is not line 2 up to its ';'");
    std::size_t next = 2;
    for (const auto& [key, value] : d.atributos) {
        if (key.empty() || key.find('=') != std::string::npos) fuzz::fault("attribute without a key");
        const std::string line = key + "=" + value;
        while (next < lines.size() && lines[next] != line)
            ++next;
        if (next == lines.size()) fuzz::fault("attribute that is no line of the file, in order");
        ++next;
    }
    if (zorv::detail::descripcion_registrable(d)) {
        for (const auto& [key, value] : d.atributos) {
            if (has_control(key) || has_control(value) || key.find_first_of("[]=") != std::string::npos)
                fuzz::fault("registrable attribute that would add lines or sections");
            if (upper_trimmed(key) == "DRIVER") fuzz::fault("registrable attribute that names the driver");
        }
    }
}

void check_written(std::string_view data) {
    std::vector<std::string_view> pieces;
    for (std::size_t i = 0; pieces.size() < 4;) {
        const std::size_t end = std::min(data.find('\0', i), data.size());
        pieces.push_back(i <= data.size() ? data.substr(i, end - i) : std::string_view());
        i = end + 1;
    }
    // What the library checks before it writes: no control character in any
    // piece, and a data source name without the marks that end it.
    for (const std::string_view p : pieces)
        if (has_control(p)) return;
    if (pieces[1].empty() || pieces[1].find_first_of(";={}[]") != std::string_view::npos) return;
    const std::string text = zorv::detail::texto_descripcion(pieces[0], pieces[1], pieces[2], pieces[3]);
    if (lines_of(text).size() != 8 || text.back() != '\n') fuzz::fault("not eight lines");
    DescripcionOrigen d;
    if (!zorv::detail::leer_descripcion(text, d)) fuzz::fault("written description does not read");
    if (d.controlador != pieces[0] || d.origen != pieces[1]) fuzz::fault("driver or data source changed");
    const std::string dbq = std::string(pieces[2]) + "/" + std::string(pieces[3]);
    const std::vector<std::pair<std::string, std::string>> expected = {{"FIL", "MS Access"},
                                                                       {"DBQ", dbq},
                                                                       {"DefaultDir", std::string(pieces[2])},
                                                                       {"Description", "DSN for SQL Toolkit"},
                                                                       {"PWD", ""},
                                                                       {"UID", "admin"}};
    if (d.atributos != expected) fuzz::fault("attributes changed");
    if (!zorv::detail::descripcion_registrable(d)) fuzz::fault("written description not registrable");
    check_read(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_read(text);
    check_written(text);
    return 0;
}

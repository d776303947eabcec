// The data source description "distsupp.dsn": its text, how it is read and
// what of it may go into the ODBC configuration. Internal to the library
// (the tests and the fuzz target reach it).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorv::detail {

struct DescripcionOrigen {
    std::string controlador;                                     // line 1
    std::string origen;                                          // "DSN=<origen>;..." of line 2
    std::vector<std::pair<std::string, std::string>> atributos;  // "key=value" lines from line 3 on
};

// The eight lines of the description, each ending in a line feed.
std::string texto_descripcion(std::string_view controlador, std::string_view origen, std::string_view directorio,
                              std::string_view fichero);

// Reads a description: lines end in LF or CRLF; line 1 is the driver, line 2
// must start with "DSN=" (the name runs to the first ';'); the other lines
// with a '=' after at least one character are attributes, others are passed
// over. False when line 2 is not a data source line.
bool leer_descripcion(std::string_view texto, DescripcionOrigen& d);

// Whether the description's attributes may be written into the data
// source's section of the configuration: keys and values without control
// characters, keys without brackets or '=', and no key (blanks aside, in any
// case) that the driver manager reads as the driver: a "Driver" line would
// replace the checked driver of line 1 with any library.
bool descripcion_registrable(const DescripcionOrigen& d);

}  // namespace zorv::detail

// The language catalogue without any user interface: where language.ini lies,
// its language lists, loading one section into a text table, the built-in
// Russian table, the stored language choice and the run-time's font values.
// Programs that only read texts (the command-line tool, the simulator) link
// this part alone; the dialogs and messages are in i18n/idioma.h.
#pragma once

#include <array>
#include <cstddef>

#include "zorv/idioma.h"

struct IniStruct;

namespace i18n {

// Makes Zorv_DirectorioPrograma report `directory` (tests run the loader on
// catalogues in a temporary directory); null or "" goes back to the program's
// directory.
void set_program_dir_override(const char* directory);

// The steps that loading at start-up and switching share. None of them shows
// anything: the caller tells the user what failed.

// The program's directory is asked for with 4096 bytes; the path adds
// "/language.ini".
constexpr std::size_t kTamDirectorio = 4096;
constexpr std::size_t kTamRuta = kTamDirectorio + 32;
using Directorio = std::array<char, kTamDirectorio>;
using Ruta = std::array<char, kTamRuta>;

inline constexpr const char* kNombreCatalogo = "language.ini";

// Directory and full path of the catalogue. false when the directory is
// unknown; the path then names the file alone.
bool ruta_catalogo(Directorio& dir, Ruta& ruta);
bool existe_catalogo(const Ruta& ruta);

// The run-time's font values: whether "DialogFontName" is empty (a missing or
// unreadable value counts as empty), and writing all five in their order.
bool fuente_dialogo_vacia();
void escribir_fuentes(const char* nombre);

// The stored choice, an index from 1. Reading fails when the value is missing
// or unreadable; a text that does not start with a digit gives 0.
bool leer_indice_guardado(int& indice);
void guardar_indice(int indice);

enum class Carga { ok, sin_seccion, sin_memoria };

// One reading of the catalogue at `ruta` (an unreadable file counts as one
// without sections), for the steps that need both its language list and a
// section: the start-up reads the file once for the two.
class Catalogo {
  public:
    explicit Catalogo(const Ruta& ruta);
    ~Catalogo();
    Catalogo(const Catalogo&) = delete;
    Catalogo& operator=(const Catalogo&) = delete;

    // Sections offered, at most ZORV_MAX_IDIOMAS.
    int secciones() const;
    // Name of section n (from 1), or null. Sections past the list limit are
    // not offered, so they cannot be chosen either.
    const char* nombre(int n) const;
    IniStruct* ini() const { return ini_; }

  private:
    IniStruct* ini_;
};

// Reads section `indice` (from 1) of the catalogue at `ruta` into a new
// table of one element per item of the section, texts from 0000 up to the
// first number missing. On ok the table and its size come back, not yet in
// use.
Carga cargar_seccion(int indice, const Ruta& ruta, char**& tabla, int& elementos);
// The same from a catalogue already read.
Carga cargar_seccion(int indice, const Catalogo& catalogo, char**& tabla, int& elementos);

// A new table of ZORV_TEXTOS_RUSO elements holding the built-in Russian
// texts; null when there is no memory. Not yet in use.
char** tabla_rusa();

// Puts a table in etiqueta. The one it replaces is kept, never freed:
// something may still hold one of its texts.
void poner_en_uso(char** tabla, int elementos);

}  // namespace i18n

// The PQX7 program's panels besides the main one. Each is a panel of the
// library's PQX7.uir, labelled by the library's label function and filled by
// the reads below; one table says what each panel is, so the four shared
// callbacks (open, close, refresh, act) serve them all.
//
// A panel opens in its caller's place (the caller hidden, its polling
// stopped) and gives it back on closing. Panels that poll read every 2 s; a
// read that fails ends the tick and leaves the values greyed, with the age of
// the last good read on the panel's reading line. A write or clear happens
// only when the operator confirms it, and what the instrument then holds is
// read back and shown.
#include <array>
#include <cstdio>
#include <ctime>
#include <map>
#include <span>

#include "PQX7.h"
#include "app/common/lecturas.h"
#include "app/pqx7/pqx7_app.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "ui/ui.h"
#include "zorv/pqx7.h"
#include "zorv/pqx7_paneles.h"

namespace {

using paneles::Lectura;

// ---- The link ----

bool abierto() {
    return PQX7_Enlace()->abierto == 1;
}
// The status line of the panel being refreshed (none outside a refresh, or
// on a panel that does not poll): each register function called counts.
comun::LineaEstado* linea_en_curso = nullptr;

// A register function called on the link in use; false when the link is
// closed (nothing is sent) or the function failed.
template <typename F, typename... A>
bool leer(F f, A... a) {
    // A closed link sends nothing and counts as a failed read, so every refresh on a closed link
    // greys its values rather than showing old ones as current.
    if (!abierto()) return false;
    const ZorvPQX7Enlace* e = PQX7_Enlace();
    // The link's settings are fetched afresh on each call, so a change of link between calls is
    // seen. Every register function takes port and identity first, then its own arguments, then
    // telephone, TCP port and IP; a function whose parameters differ from this order will not
    // compile here.
    const int r = f(e->puerto, e->identidad, a..., e->telefono, e->tcp_puerto, e->ip);
    // During a refresh the result goes to the panel's status line, and what that line's anotar
    // returns decides. Outside a refresh (writes, DM1 record reads) success is exactly a result of
    // 1.
    return linea_en_curso != nullptr ? linea_en_curso->anotar(r) : r == 1;
}
void no_escrito(int texto) {
    // The warning names the port, IP and TCP port the write was meant for, taken from the link as
    // it is at that moment.
    const ZorvPQX7Enlace* e = PQX7_Enlace();
    paneles::avisar_no_escrito(Zorv_Texto(texto), e->puerto, e->ip, e->tcp_puerto);
}
// Asks the operator before a write (or a clear) reaches the instrument.
bool confirmar(int que, int pregunta) {
    // Only a popup answer of 1 counts as yes; any other return leaves the instrument untouched.
    return ConfirmPopup(Zorv_Texto(que), Zorv_Texto(pregunta)) == 1;
}

// ---- Showing values ----

unsigned u16(const unsigned char* b) {
    // Big-endian: the first byte is the high one. For b = {0x12, 0x34} the result is 0x1234. b[0]
    // is promoted to int before the shift, so no bits are lost.
    return static_cast<unsigned>(b[0] << 8 | b[1]);
}
unsigned u32(const unsigned char* b) {
    // Two words, the first one high: {0x00, 0x01, 0x00, 0x02} gives 0x00010002, that is 65538.
    return u16(b) << 16 | u16(b + 2);
}
void poner_u16(unsigned char* b, unsigned v) {
    // The inverse of u16: 0x1234 gives {0x12, 0x34}. The casts drop any bits above the lowest 16,
    // so an int from a control is written modulo 65536.
    b[0] = static_cast<unsigned char>(v >> 8);
    b[1] = static_cast<unsigned char>(v);
}

// Row numbers 1, 2, ... in column 1.
void numerar_filas(int panel, int control, int filas) {
    // A 16-byte buffer holds any int in decimal. A row count of 0 or less writes nothing.
    char t[16];
    for (int i = 1; i <= filas; ++i) {
        std::snprintf(t, sizeof t, "%d", i);
        SetTableCellVal(panel, control, i, 1, t);
    }
}
// Values row by row from column `primera`, `por_fila` to a row.
void tabla_valores(int panel, int control, std::span<const float> v, int primera, int por_fila, int decimales) {
    char t[64];
    for (std::size_t i = 0; i < v.size(); ++i) {
        // For primera = 2 and por_fila = 2, i = 0 goes to row 1 column 2, i = 1 to row 1 column 3,
        // and i = 2 to row 2 column 2. With por_fila = 1 each value takes its own row in column
        // `primera`.
        const int fila = static_cast<int>(i) / por_fila + 1;
        const int columna = primera + static_cast<int>(i) % por_fila;
        // The precision comes from `decimales`, so 0 shows whole numbers with no point.
        std::snprintf(t, sizeof t, "%.*f", decimales, static_cast<double>(v[i]));
        SetTableCellVal(panel, control, fila, columna, t);
    }
}
// Registers as the instrument gives them: their number, then the word in
// hexadecimal.
void tabla_palabras(int panel, int control, const unsigned char* bytes, int palabras) {
    // `bytes` must hold 2 × palabras bytes. Column 1 gets the row number and column 2 the word as
    // four hex digits, e.g. 0x00AB shows as "00AB".
    numerar_filas(panel, control, palabras);
    char t[16];
    for (int i = 0; i < palabras; ++i) {
        std::snprintf(t, sizeof t, "%04X", u16(bytes + 2 * i));
        SetTableCellVal(panel, control, i + 1, 2, t);
    }
}

// ---- Power quality: THD of each channel, the quality indicators ----

constexpr int kCalidad[] = {CALIDAD_THDV1,  CALIDAD_THDV2,  CALIDAD_THDV3,      CALIDAD_THDIL1,
                            CALIDAD_THDIL2, CALIDAD_THDIL3, CALIDAD_INDICADORES};
// The 15 rows match the 15 indicators that refrescar_calidad reads each tick.
void preparar_calidad(int panel, int) {
    numerar_filas(panel, CALIDAD_INDICADORES, 15);
}
// The six THD reads go out one by one, and the first failure ends the refresh. Fields already set
// this tick keep their new values, but the whole reading is then marked stale.
bool refrescar_calidad(int panel, int) {
    using Lector = int (*)(int, unsigned char, float*, const char*, int, const char*);
    constexpr Lector kTHD[] = {Zorv_PQX7_Leer_THDV1,  Zorv_PQX7_Leer_THDV2,  Zorv_PQX7_Leer_THDV3,
                               Zorv_PQX7_Leer_THDIL1, Zorv_PQX7_Leer_THDIL2, Zorv_PQX7_Leer_THDIL3};
    // k indexes both kTHD and kCalidad, so the first six entries of kCalidad must stay in the same
    // order as the readers.
    for (std::size_t k = 0; k < std::size(kTHD); ++k) {
        float thd = 0;
        if (!leer(kTHD[k], &thd)) return false;
        SetCtrlVal(panel, kCalidad[k], static_cast<double>(thd));
    }
    std::array<float, 15> q{};
    if (!leer(Zorv_PQX7_LeerCalidad, q.data())) return false;
    for (auto& x : q)
        x /= 100.0f;  // hundredths, as the instrument counts them
    // One indicator per row in column 2, with two decimals.
    tabla_valores(panel, CALIDAD_INDICADORES, q, 2, 1, 2);
    return true;
}

// ---- Configuration: basic settings, scales, wiring, date and time ----

// Offsets in the basic configuration block (input 2050, 22 registers).
constexpr int kOffIdentidad = 2 * (2054 - 2050);
constexpr int kOffBaudios = 2 * (2055 - 2050);
constexpr int kOffConexionado = 2 * (2058 - 2050);
// The six scales are consecutive registers from 2060, at bytes 20 to 31 of the 44-byte block.
constexpr int kOffEscalas = 2 * (2060 - 2050);
// The order of the registers from 2060. validar_configuracion packs the controls back in this same
// order.
constexpr int kEscalas[] = {CONFIGURACION_PRIMARIO_I,   CONFIGURACION_SECUNDARIO_I, CONFIGURACION_PRIMARIO_V,
                            CONFIGURACION_SECUNDARIO_V, CONFIGURACION_ESCALA5,      CONFIGURACION_ESCALA6};
// The controls a failed read greys: every value this panel shows, apart from the date field.
constexpr int kConfiguracion[] = {CONFIGURACION_IDENTIDAD,    CONFIGURACION_BAUDIOS,      CONFIGURACION_CONEXIONADO,
                                  CONFIGURACION_PRIMARIO_I,   CONFIGURACION_SECUNDARIO_I, CONFIGURACION_PRIMARIO_V,
                                  CONFIGURACION_SECUNDARIO_V, CONFIGURACION_ESCALA5,      CONFIGURACION_ESCALA6};
// Speeds by the code in the high byte of register 2055.
constexpr int kBaudios[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// 44 bytes are the 22 registers of the basic block.
bool refrescar_configuracion(int panel, int) {
    unsigned char b[44] = {};
    if (!leer(Zorv_PQX7_LeerConfiguracionBasica, b)) return false;
    SetCtrlVal(panel, CONFIGURACION_IDENTIDAD, static_cast<int>(u16(b + kOffIdentidad)));
    // The high byte of register 2055 is the first byte of its word, since words arrive big-endian.
    // A code beyond the eight known speeds shows 0.
    const unsigned codigo = b[kOffBaudios];
    SetCtrlVal(panel, CONFIGURACION_BAUDIOS, codigo < std::size(kBaudios) ? kBaudios[codigo] : 0);
    SetCtrlVal(panel, CONFIGURACION_CONEXIONADO, static_cast<int>(u16(b + kOffConexionado)));
    // Scale k is the word at kOffEscalas + 2k, so k = 5 reads bytes 30 and 31.
    for (int k = 0; k < 6; ++k)
        SetCtrlVal(panel, kEscalas[k], static_cast<int>(u16(b + kOffEscalas + 2 * k)));
    return true;
}

// ---- Relays: the two outputs' modes and states ----

constexpr int kReles[] = {RELES_MODO1, RELES_ESTADO1, RELES_MODO2, RELES_ESTADO2};
// The 38 bytes are 19 registers from 2252. Mode 1 is the first word, mode 2 the word of register
// 2261 (byte 18), and the last word (byte 36) holds the outputs' states.
bool refrescar_reles(int panel, int) {
    unsigned char b[38] = {};
    if (!leer(Zorv_PQX7_LeerConfigRelesPQX7, b)) return false;
    SetCtrlVal(panel, RELES_MODO1, static_cast<int>(u16(b)));
    SetCtrlVal(panel, RELES_MODO2, static_cast<int>(u16(b + 2 * (2261 - 2252))));
    // Bit 0 is output 1 and bit 1 output 2. For salidas = 2, state 1 shows 0 and state 2 shows 1.
    const unsigned salidas = u16(b + 36);
    SetCtrlVal(panel, RELES_ESTADO1, static_cast<int>(salidas & 1));
    SetCtrlVal(panel, RELES_ESTADO2, static_cast<int>(salidas >> 1 & 1));
    return true;
}

// ---- Demand ----

constexpr int kDemanda[] = {DEMANDA_PERIODO, DEMANDA_MAXIMA};
// The 22 rows match the 22 values read each tick.
void preparar_demanda(int panel, int) {
    numerar_filas(panel, DEMANDA_MAXIMA, 22);
}
// `||` stops at the first failure, so the values are not requested when the configuration read
// fails. Only the first configuration word is shown.
bool refrescar_demanda(int panel, int) {
    short config[4] = {};
    std::array<float, 22> v{};
    if (!leer(Zorv_PQX7_LeerConfigMaximaDemanda, config) || !leer(Zorv_PQX7_LeerMaximaDemanda, v.data())) return false;
    SetCtrlVal(panel, DEMANDA_PERIODO, static_cast<int>(config[0]));
    tabla_valores(panel, DEMANDA_MAXIMA, v, 2, 1, 1);
    return true;
}

// ---- Energies ----

constexpr int kEnergias[] = {ENERGIAS_ACTIVA, ENERGIAS_REACTIVA, ENERGIAS_APARENTE, ENERGIAS_TIEMPO_ALIMENTADO,
                             ENERGIAS_TIEMPO_CARGA};
// Of the 22 values read, only elements 0, 1, 3, 9 and 10 reach the panel.
bool refrescar_energias(int panel, int) {
    double v[22] = {};
    if (!leer(Zorv_PQX7_LeerEnergias_Tiempos, v)) return false;
    SetCtrlVal(panel, ENERGIAS_ACTIVA, v[0]);
    SetCtrlVal(panel, ENERGIAS_REACTIVA, v[1]);
    SetCtrlVal(panel, ENERGIAS_APARENTE, v[3]);
    SetCtrlVal(panel, ENERGIAS_TIEMPO_ALIMENTADO, v[9]);
    SetCtrlVal(panel, ENERGIAS_TIEMPO_CARGA, v[10]);
    return true;
}

// ---- Tariffs, costs, CO2: four tariffs (columns) of eight counters, then two totals ----

void tabla_tarifas(int panel, int control, std::span<const float> v, int decimales) {
    // A 64-byte buffer is wide enough for any float printed with two decimals.
    char t[64];
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Element 8t + c is counter c of tariff t; 32 and 33 the totals.
        const int fila = i < 32 ? static_cast<int>(i % 8) + 1 : 9;
        // For example, i = 10 goes to row 3, column 2, and i = 33 to row 9, column 2. The
        // 32-element price and factor arrays stop at i = 31, so they never write row 9.
        const int columna = i < 32 ? static_cast<int>(i / 8) + 1 : static_cast<int>(i - 32) + 1;
        std::snprintf(t, sizeof t, "%.*f", decimales, static_cast<double>(v[i]));
        SetTableCellVal(panel, control, fila, columna, t);
    }
}
constexpr int kTarifas[] = {TARIFAS_CONTADORES};
// 34 values: 32 counters and the two totals.
bool refrescar_tarifas(int panel, int) {
    std::array<float, 34> v{};
    if (!leer(Zorv_PQX7_LeerContadoresTarifas, v.data())) return false;
    tabla_tarifas(panel, TARIFAS_CONTADORES, v, 2);
    return true;
}
constexpr int kCostes[] = {COSTES_CONTADORES, COSTES_PRECIOS};
// Counters and prices come from two reads; a failure of either greys both tables.
bool refrescar_costes(int panel, int) {
    std::array<float, 34> v{};
    std::array<float, 32> precios{};
    if (!leer(Zorv_PQX7_LeerCostesTarifas, v.data()) || !leer(Zorv_PQX7_LeerConfigCostesTarifas, precios.data()))
        return false;
    tabla_tarifas(panel, COSTES_CONTADORES, v, 2);
    tabla_tarifas(panel, COSTES_PRECIOS, precios, 2);
    return true;
}
constexpr int kCO2[] = {CO2_CONTADORES, CO2_FACTORES};
// Laid out like the costs: 34 counters with totals, and 32 factors without.
bool refrescar_co2(int panel, int) {
    std::array<float, 34> v{};
    std::array<float, 32> factores{};
    if (!leer(Zorv_PQX7_LeerEmisionesCO2Tarifas, v.data()) ||
        !leer(Zorv_PQX7_LeerConfigEmisionesCO2Tarifas, factores.data()))
        return false;
    tabla_tarifas(panel, CO2_CONTADORES, v, 2);
    tabla_tarifas(panel, CO2_FACTORES, factores, 2);
    return true;
}

// ---- Harmonics: the distortion values, and the spectrum of one channel ----

constexpr int kArmonicos[] = {HARMONICOS_THD};
void preparar_armonicos(int panel, int) {
    numerar_filas(panel, HARMONICOS_THD, 18);
}
// The 18 distortion values, one per row, with no decimals.
bool refrescar_armonicos(int panel, int) {
    std::array<float, 18> v{};
    if (!leer(Zorv_PQX7_LeerHarmonicosTHD, v.data())) return false;
    tabla_valores(panel, HARMONICOS_THD, v, 2, 1, 0);
    return true;
}

// The graph is among the controls greyed on a failed read, so a stale spectrum looks stale.
constexpr int kEspectro[] = {HARMGRAPH_ESPECTRO, HARMGRAPH_GRAFICO};
// Line 0 is the fundamental, line h harmonic h + 1.
void preparar_espectro(int panel, int) {
    // 62 rows, one per spectrum line shown.
    numerar_filas(panel, HARMGRAPH_ESPECTRO, 62);
}
bool refrescar_espectro(int panel, int) {
    // Static, so the ZORV_PQX7_FFT floats live outside the stack; each tick overwrites the whole
    // array before use.
    static std::array<float, ZORV_PQX7_FFT> fft{};
    if (!leer(Zorv_PQX7_LeerFFT, fft.data())) return false;
    int canal = 0;
    GetCtrlVal(panel, HARMGRAPH_CANAL, &canal);
    // The channel comes from the panel's own control. A value outside 0 to 5 falls back to channel
    // 0.
    if (canal < 0 || canal > 5) canal = 0;
    std::array<float, 62> lineas{};
    // Channel c's block starts at element 70c and only its first 62 entries are used. Channel 2,
    // for instance, reads elements 140 to 201.
    for (std::size_t h = 0; h < lineas.size(); ++h)
        lineas[h] = fft[static_cast<std::size_t>(70 * canal) + h] / 10.0f;  // tenths of a percent
    tabla_valores(panel, HARMGRAPH_ESPECTRO, lineas, 2, 1, 1);
    // The bars from the second harmonic on: the fundamental, 100 % by
    // definition, would flatten them all.
    std::array<double, 61> orden{}, porcentaje{};
    for (std::size_t h = 0; h < orden.size(); ++h) {
        orden[h] = static_cast<double>(h + 2);
        porcentaje[h] = static_cast<double>(lineas[h + 1]);
    }
    // Plot 0 of the graph gets all 61 points on each refresh.
    SetGraphPoints(panel, HARMGRAPH_GRAFICO, 0, orden.data(), porcentaje.data(), static_cast<int>(orden.size()));
    return true;
}

// ---- Maxima and minima: pairs (maximum, minimum) of the first 27 values ----

constexpr const char* kNombres[ZORV_PQX7_INSTANTANEOS] = {
    "V1", "V2", "V3",   "V12", "V23", "V31", "IL1",  "IL2", "IL3", "IN",  "P1", "P2", "P3",      "P123",    "Q1",
    "Q2", "Q3", "Q123", "S1",  "S2",  "S3",  "S123", "PF1", "PF2", "PF3", "PF", "FR", "VFMEDIA", "VLMEDIA", "IMEDIA"};
constexpr int kMaxMin[] = {MAXMIN_VALORES};
// Row names for the 27 rows, from the start of the table the data acquisition panel also uses.
void preparar_maxmin(int panel, int) {
    for (int i = 0; i < 27; ++i)
        SetTableCellVal(panel, MAXMIN_VALORES, i + 1, 1, kNombres[i]);
}
// 54 values are 27 pairs. With por_fila = 2 from column 2, element 2i (the maximum) goes to row i
// + 1, column 2, and element 2i + 1 (the minimum) to column 3.
bool refrescar_maxmin(int panel, int) {
    std::array<float, 54> v{};
    if (!leer(Zorv_PQX7_LeerMaxMin, v.data())) return false;
    tabla_valores(panel, MAXMIN_VALORES, v, 2, 2, 3);
    return true;
}

// ---- Modules: the slots the instrument reports ----

constexpr int kModulos[] = {MODULOS_CONECTADOS};
// Indexed by slot − 1, both here and in PQX7_Abrir_Panel, which pairs each slot's open button with
// its type control.
constexpr int kAbrirRanura[] = {MODULOS_ABRIR_X1, MODULOS_ABRIR_X2, MODULOS_ABRIR_X3, MODULOS_ABRIR_X4};
constexpr int kTipoRanura[] = {MODULOS_TIPO_X1, MODULOS_TIPO_X2, MODULOS_TIPO_X3, MODULOS_TIPO_X4};
bool refrescar_modulos(int panel, int) {
    short m[2] = {};
    if (!leer(Zorv_PQX7_LeerModulosConectados, m)) return false;
    // The first word is shown as it comes; the second is used as a slot mask.
    SetCtrlVal(panel, MODULOS_CONECTADOS, static_cast<int>(m[0]));
    // Bit n - 1 of the second word: a module sits in slot n. An empty slot
    // has no panel to open.
    for (int n = 0; n < 4; ++n) {
        // For m[1] = 5 (binary 0101), slots 1 and 3 stay enabled and slots 2 and 4 are dimmed,
        // both the button and its type control.
        const int vacia = (m[1] >> n & 1) == 0 ? 1 : 0;
        SetCtrlAttribute(panel, kAbrirRanura[n], ATTR_DIMMED, vacia);
        SetCtrlAttribute(panel, kTipoRanura[n], ATTR_DIMMED, vacia);
    }
    return true;
}

// ---- Data acquisition: the averages and the thirty values ----

constexpr int kTomaDatos[] = {TOMADATOS_VFMEDIA, TOMADATOS_VLMEDIA, TOMADATOS_IMEDIA, TOMADATOS_VALORES};
void preparar_toma_datos(int panel, int) {
    // Every one of the ZORV_PQX7_INSTANTANEOS values gets its name in column 1.
    for (int i = 0; i < ZORV_PQX7_INSTANTANEOS; ++i)
        SetTableCellVal(panel, TOMADATOS_VALORES, i + 1, 1, kNombres[i]);
}
bool refrescar_toma_datos(int panel, int) {
    std::array<float, ZORV_PQX7_INSTANTANEOS> v{};
    if (!leer(Zorv_PQX7_LeerDatosInstantaneos, v.data())) return false;
    // Elements 27 to 29 are the entries named VFMEDIA, VLMEDIA and IMEDIA in kNombres. They appear
    // both in their own fields and in the table below.
    SetCtrlVal(panel, TOMADATOS_VFMEDIA, static_cast<double>(v[27]));
    SetCtrlVal(panel, TOMADATOS_VLMEDIA, static_cast<double>(v[28]));
    SetCtrlVal(panel, TOMADATOS_IMEDIA, static_cast<double>(v[29]));
    tabla_valores(panel, TOMADATOS_VALORES, v, 2, 1, 3);
    return true;
}

// ---- Firmware versions: four fields of 20 characters ----

constexpr int kVersiones[] = {VERSION_1, VERSION_2, VERSION_3, VERSION_4};
// 80 bytes are four 20-byte fields; field k starts at byte 20k.
bool refrescar_version(int panel, int) {
    unsigned char b[80] = {};
    if (!leer(Zorv_PQX7_LeerVersionesFirmware, b)) return false;
    for (int k = 0; k < 4; ++k) {
        // 21 zeroed bytes, so a field of a full 20 characters with no zero still ends in one.
        char campo[21] = {};
        int n = 0;
        for (int i = 0; i < 20; ++i) {
            const unsigned char c = b[20 * k + i];
            if (c == 0) break;
            // Only printable ASCII from the instrument reaches the screen.
            campo[n++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        // Trailing spaces are trimmed: "V1.2   " shows as "V1.2".
        while (n > 0 && campo[n - 1] == ' ')
            campo[--n] = '\0';
        SetCtrlVal(panel, kVersiones[k], campo);
    }
    return true;
}

// ---- DM1, the data logger ----

constexpr int kDM1[] = {DM1_PERIODO};
// The period is the word at byte 8, the fifth of the five registers read.
bool refrescar_dm1(int panel, int) {
    unsigned char b[10] = {};
    if (!leer(Zorv_PQX7_LeerConfigModuloDM1, b)) return false;
    SetCtrlVal(panel, DM1_PERIODO, static_cast<int>(u16(b + 8)));
    return true;
}
// Reads one record on demand, for the file, record and length in the panel's fields. The table is
// emptied first, so a failed read leaves it empty rather than holding another record.
void leer_registro_dm1(int panel) {
    int archivo = 0, registro = 0, longitud = 0;
    GetCtrlVal(panel, DM1_ARCHIVO, &archivo);
    GetCtrlVal(panel, DM1_REGISTRO, &registro);
    GetCtrlVal(panel, DM1_LONGITUD, &longitud);
    unsigned char b[2 * ZORV_PQX7_REGISTRO_DM1_MAX] = {};
    // Called outside a refresh, so success means a result of exactly 1 and no status line counts
    // it.
    const bool leido = leer(Zorv_PQX7_LecturaHistoricosDM1, b, archivo, registro, longitud);
    int filas = 0;
    GetNumTableRows(panel, DM1_DATOS, &filas);
    // All rows are deleted only when there are any.
    if (filas > 0) DeleteTableRows(panel, DM1_DATOS, 1, -1);
    if (!leido) return;
    // One row is appended per word read, then numbered and filled.
    InsertTableRows(panel, DM1_DATOS, -1, longitud);
    tabla_palabras(panel, DM1_DATOS, b, longitud);
}

// ---- Slot modules ----

using LectorBytes = int (*)(int, unsigned char, unsigned char*, const char*, int, const char*);
using Conmutador = int (*)(int, unsigned char, int, const char*, int, const char*);

// One reader per slot, indexed by ranura_indice. The slot panels pick theirs by the slot they were
// opened for.
constexpr std::array<LectorBytes, 4> kLeerDM5{Zorv_PQX7_LeerConfigModuloDM5_X1, Zorv_PQX7_LeerConfigModuloDM5_X2,
                                              Zorv_PQX7_LeerConfigModuloDM5_X3, Zorv_PQX7_LeerConfigModuloDM5_X4};
constexpr std::array<LectorBytes, 4> kLeerDM6DI{
    Zorv_PQX7_LeerConfigModuloDM6_DI_X1, Zorv_PQX7_LeerConfigModuloDM6_DI_X2, Zorv_PQX7_LeerConfigModuloDM6_DI_X3,
    Zorv_PQX7_LeerConfigModuloDM6_DI_X4};
constexpr std::array<LectorBytes, 4> kLeerDM6DO{
    Zorv_PQX7_LeerConfigModuloDM6_DO_X1, Zorv_PQX7_LeerConfigModuloDM6_DO_X2, Zorv_PQX7_LeerConfigModuloDM6_DO_X3,
    Zorv_PQX7_LeerConfigModuloDM6_DO_X4};
constexpr std::array<LectorBytes, 4> kLeerDM7{Zorv_PQX7_LeerConfigModuloDM7_X1, Zorv_PQX7_LeerConfigModuloDM7_X2,
                                              Zorv_PQX7_LeerConfigModuloDM7_X3, Zorv_PQX7_LeerConfigModuloDM7_X4};
constexpr std::array<LectorBytes, 4> kLeerDM9{Zorv_PQX7_LeerConfigModuloDM9_X1, Zorv_PQX7_LeerConfigModuloDM9_X2,
                                              Zorv_PQX7_LeerConfigModuloDM9_X3, Zorv_PQX7_LeerConfigModuloDM9_X4};
constexpr std::array<Conmutador, 4> kDO1{Zorv_PQX7_Cambia_Estado_DO1_X1, Zorv_PQX7_Cambia_Estado_DO1_X2,
                                         Zorv_PQX7_Cambia_Estado_DO1_X3, Zorv_PQX7_Cambia_Estado_DO1_X4};
constexpr std::array<Conmutador, 4> kDO2{Zorv_PQX7_Cambia_Estado_DO2_X1, Zorv_PQX7_Cambia_Estado_DO2_X2,
                                         Zorv_PQX7_Cambia_Estado_DO2_X3, Zorv_PQX7_Cambia_Estado_DO2_X4};
// Slots 1 to 4 map to indices 0 to 3; any other value, including the 0 of panels that are not in a
// slot, maps to 0.
std::size_t ranura_indice(int ranura) {
    return static_cast<std::size_t>(ranura >= 1 && ranura <= 4 ? ranura - 1 : 0);
}

constexpr int kDM5[] = {DM5_ESTADO, DM5_CONFIG};
bool refrescar_dm5(int panel, int ranura) {
    // 16 configuration words (bytes 0 to 31), then a 32-bit status at byte 32.
    unsigned char b[36] = {};
    if (!leer(kLeerDM5[ranura_indice(ranura)], b)) return false;
    tabla_palabras(panel, DM5_CONFIG, b, 16);
    SetCtrlVal(panel, DM5_ESTADO, static_cast<unsigned>(u32(b + 32)));
    return true;
}

constexpr int kDM6[] = {DM6_ENTRADA1, DM6_ENTRADA2, DM6_PULSOS1, DM6_PULSOS2, DM6_SALIDA1, DM6_SALIDA2, DM6_CONFIG};
bool refrescar_dm6(int panel, int ranura) {
    // The input block holds two input bytes and then two 32-bit pulse counts, at bytes 2 and 6.
    // The output block holds 18 words, then the two output states in bytes 36 and 37.
    unsigned char di[12] = {}, salidas[38] = {};
    const std::size_t n = ranura_indice(ranura);
    // The output block is not requested when the input read fails.
    if (!leer(kLeerDM6DI[n], di) || !leer(kLeerDM6DO[n], salidas)) return false;
    SetCtrlVal(panel, DM6_ENTRADA1, static_cast<int>(di[0]));
    SetCtrlVal(panel, DM6_ENTRADA2, static_cast<int>(di[1]));
    SetCtrlVal(panel, DM6_PULSOS1, static_cast<unsigned>(u32(di + 2)));
    SetCtrlVal(panel, DM6_PULSOS2, static_cast<unsigned>(u32(di + 6)));
    tabla_palabras(panel, DM6_CONFIG, salidas, 18);
    SetCtrlVal(panel, DM6_SALIDA1, static_cast<int>(salidas[36]));
    SetCtrlVal(panel, DM6_SALIDA2, static_cast<int>(salidas[37]));
    return true;
}

constexpr int kDM7[] = {DM7_ENTRADA1, DM7_ENTRADA2, DM7_ENTRADA3, DM7_ENTRADA4, DM7_PULSOS1,
                        DM7_PULSOS2,  DM7_PULSOS3,  DM7_PULSOS4,  DM7_CONFIG};
bool refrescar_dm7(int panel, int ranura) {
    // Four input bytes, four 32-bit counts at bytes 4, 8, 12 and 16, and two words at bytes 20 and
    // 22.
    unsigned char b[24] = {};
    if (!leer(kLeerDM7[ranura_indice(ranura)], b)) return false;
    for (std::size_t k = 0; k < 4; ++k) {
        // kDM7 lists the four inputs first and the four counts next; this loop relies on that
        // order.
        SetCtrlVal(panel, kDM7[k], static_cast<int>(b[k]));
        SetCtrlVal(panel, kDM7[4 + k], static_cast<unsigned>(u32(b + 4 + 4 * k)));
    }
    char t[32];
    // Both words go into one text field, e.g. "00AB 1200".
    std::snprintf(t, sizeof t, "%04X %04X", u16(b + 20), u16(b + 22));
    SetCtrlVal(panel, DM7_CONFIG, t);
    return true;
}

constexpr int kDM9[] = {DM9_ENTRADA1, DM9_CONFIG};
bool refrescar_dm9(int panel, int ranura) {
    unsigned char b[2] = {};
    if (!leer(kLeerDM9[ranura_indice(ranura)], b)) return false;
    SetCtrlVal(panel, DM9_ENTRADA1, static_cast<int>(b[0]));
    SetCtrlVal(panel, DM9_CONFIG, static_cast<int>(b[1]));
    return true;
}

// ---- Modules without slots: their configuration registers ----

constexpr int kDM11[] = {DM11_CONFIG};
// 26 bytes, shown as 13 words; DM12 and DM13 below read 85 and 130 words the same way.
bool refrescar_dm11(int panel, int) {
    unsigned char b[26] = {};
    if (!leer(Zorv_PQX7_LeerConfigModuloDM11, b)) return false;
    tabla_palabras(panel, DM11_CONFIG, b, 13);
    return true;
}
constexpr int kDM12[] = {DM12_CONFIG};
bool refrescar_dm12(int panel, int) {
    unsigned char b[170] = {};
    if (!leer(Zorv_PQX7_LeerConfigModuloDM12, b)) return false;
    tabla_palabras(panel, DM12_CONFIG, b, 85);
    return true;
}
constexpr int kDM13[] = {DM13_CONFIG};
bool refrescar_dm13(int panel, int) {
    unsigned char b[260] = {};
    if (!leer(Zorv_PQX7_LeerConfigModuloDM13, b)) return false;
    tabla_palabras(panel, DM13_CONFIG, b, 130);
    return true;
}

// ---- The table of panels ----

struct Vista {
    int recurso;
    void (*etiquetar)(int panel, char** etiqueta);
    // Fills what does not change (row names) at opening; may be null.
    void (*preparar)(int panel, int ranura);
    // Reads the values; true when every read succeeded.
    bool (*refrescar)(int panel, int ranura);
    int timer;                     // 0: read when it opens (and after a write), not polled
    int linea;                     // its reading line, 0 when none
    // Points into the constant control arrays above.
    std::span<const int> valores;  // the controls that a failed read greys
};

// A non-zero timer means the panel polls every 2 s and gets a status line. A non-zero linea adds a
// reading line. The spectrum and the slot module panels poll without a reading line.
constexpr Vista kVistas[] = {
    {CALIDAD, PQX7_Poner_Etiquetas_CALIDAD, preparar_calidad, refrescar_calidad, CALIDAD_TIMER, CALIDAD_LECTURA,
     kCalidad},
    {CONFIGURACION, PQX7_Poner_Etiquetas_CONFIGURACION, nullptr, refrescar_configuracion, 0, 0, kConfiguracion},
    {RELES, PQX7_Poner_Etiquetas_Config_RELES, nullptr, refrescar_reles, 0, 0, kReles},
    {DEMANDA, PQX7_Poner_Etiquetas_DEMANDA, preparar_demanda, refrescar_demanda, DEMANDA_TIMER, DEMANDA_LECTURA,
     kDemanda},
    {ENERGIAS, PQX7_Poner_Etiquetas_ENERGIAS, nullptr, refrescar_energias, ENERGIAS_TIMER, ENERGIAS_LECTURA, kEnergias},
    {TARIFAS, PQX7_Poner_Etiquetas_Energias_TARIFAS, nullptr, refrescar_tarifas, 0, 0, kTarifas},
    {COSTES, PQX7_Poner_Etiquetas_Energia_COSTES, nullptr, refrescar_costes, 0, 0, kCostes},
    {CO2, PQX7_Poner_Etiquetas_Energias_CO2, nullptr, refrescar_co2, 0, 0, kCO2},
    {HARMONICOS, PQX7_Poner_Etiquetas_HARMONICOS, preparar_armonicos, refrescar_armonicos, HARMONICOS_TIMER,
     HARMONICOS_LECTURA, kArmonicos},
    {HARMGRAPH, PQX7_Poner_Etiquetas_Harmonicos_HARMGRAPH, preparar_espectro, refrescar_espectro, HARMGRAPH_TIMER, 0,
     kEspectro},
    {MAXMIN, PQX7_Poner_Etiquetas_MAXMIN, preparar_maxmin, refrescar_maxmin, MAXMIN_TIMER, MAXMIN_LECTURA, kMaxMin},
    {MODULOS, PQX7_Poner_Etiquetas_MODULOS, nullptr, refrescar_modulos, 0, 0, kModulos},
    {TOMADATOS, PQX7_Poner_Etiquetas_TOMADATOS, preparar_toma_datos, refrescar_toma_datos, TOMADATOS_TIMER,
     TOMADATOS_LECTURA, kTomaDatos},
    {VERSION, PQX7_Poner_Etiquetas_VERSION, nullptr, refrescar_version, 0, 0, kVersiones},
    {DM1, PQX7_Poner_Etiquetas_DM1, nullptr, refrescar_dm1, 0, 0, kDM1},
    {DM5, PQX7_Poner_Etiquetas_DM5, nullptr, refrescar_dm5, DM5_TIMER, 0, kDM5},
    {DM6, PQX7_Poner_Etiquetas_DM6, nullptr, refrescar_dm6, DM6_TIMER, 0, kDM6},
    {DM7, PQX7_Poner_Etiquetas_DM7, nullptr, refrescar_dm7, DM7_TIMER, 0, kDM7},
    {DM9, PQX7_Poner_Etiquetas_DM9, nullptr, refrescar_dm9, DM9_TIMER, 0, kDM9},
    {DM11, PQX7_Poner_Etiquetas_DM11, nullptr, refrescar_dm11, 0, 0, kDM11},
    {DM12, PQX7_Poner_Etiquetas_DM12, nullptr, refrescar_dm12, 0, 0, kDM12},
    {DM13, PQX7_Poner_Etiquetas_DM13, nullptr, refrescar_dm13, 0, 0, kDM13},
};

// Returns null for a resource not in kVistas; abrir then opens nothing.
const Vista* vista(int recurso) {
    for (const Vista& v : kVistas)
        if (v.recurso == recurso) return &v;
    return nullptr;
}

// Where each button leads: (the panel it is on, the button) -> the panel.
struct Destino {
    int desde, boton, hacia;
};
// PQX7_Abrir_Panel matches the caller's resource and the pressed button. The slot module panels
// are absent here: they are chosen by the module type a slot reports.
constexpr Destino kDestinos[] = {
    {PRINCIPAL, PRINCIPAL_TOMA_DATOS, TOMADATOS},
    {PRINCIPAL, PRINCIPAL_CALIDAD, CALIDAD},
    {PRINCIPAL, PRINCIPAL_ENERGIAS, ENERGIAS},
    {PRINCIPAL, PRINCIPAL_DEMANDA, DEMANDA},
    {PRINCIPAL, PRINCIPAL_HARMONICOS, HARMONICOS},
    {PRINCIPAL, PRINCIPAL_MAXMIN, MAXMIN},
    {PRINCIPAL, PRINCIPAL_MODULOS, MODULOS},
    {PRINCIPAL, PRINCIPAL_CONFIGURACION, CONFIGURACION},
    {PRINCIPAL, PRINCIPAL_VERSION, VERSION},
    {CONFIGURACION, CONFIGURACION_RELES, RELES},
    {ENERGIAS, ENERGIAS_TARIFAS, TARIFAS},
    {ENERGIAS, ENERGIAS_COSTES, COSTES},
    {ENERGIAS, ENERGIAS_CO2, CO2},
    {HARMONICOS, HARMONICOS_ESPECTRO, HARMGRAPH},
    {MODULOS, MODULOS_DM1, DM1},
    {MODULOS, MODULOS_DM11, DM11},
    {MODULOS, MODULOS_DM12, DM12},
    {MODULOS, MODULOS_DM13, DM13},
};

// ---- Open panels ----

struct Abierto {
    int recurso = 0;
    // The panel hidden by this one, shown again when it closes.
    int llamante = 0;
    int ranura = 0;  // slot of a module panel, 1 to 4
    Lectura lectura;
    // A polling panel's status line, added under what the panel defines.
    comun::LineaEstado estado{0, kPQX7Enlace};
    bool con_estado = false;
};
// Keyed by panel handle. abrir adds the entry and cerrar erases it, so a handle here is always a
// loaded panel.
std::map<int, Abierto> abiertos;

int recurso_de(int panel) {
    // The main panel is known by its handle, since it has no entry in abiertos. An unknown handle
    // gives 0.
    if (panel == pqx7_panel_principal) return PRINCIPAL;
    const auto it = abiertos.find(panel);
    return it == abiertos.end() ? 0 : it->second.recurso;
}

// The timer of a panel (the main panel's, or a polling panel's).
int timer_de(int panel) {
    const int recurso = recurso_de(panel);
    if (recurso == PRINCIPAL) return PRINCIPAL_TIMER;
    const Vista* v = vista(recurso);
    return v == nullptr ? 0 : v->timer;
}

// Reads the panel's values now and marks them fresh or stale.
void refrescar(int panel) {
    const auto it = abiertos.find(panel);
    if (it == abiertos.end()) return;
    Abierto& a = it->second;
    const Vista* v = vista(a.recurso);
    // The status line is set only for the refresh itself, so each leer inside it counts towards
    // this panel. Resetting it afterwards keeps writes and on-demand reads from counting.
    linea_en_curso = a.con_estado ? &a.estado : nullptr;
    // v is found here, because abrir only records panels whose resource has a table entry.
    const bool buena = v->refrescar(panel, a.ranura);
    linea_en_curso = nullptr;
    paneles::anotar_lectura(panel, a.lectura, buena);
    if (a.con_estado) {
        // Only a fully good refresh marks the line as read; the line is shown after every refresh
        // either way.
        if (buena) a.estado.leido();
        a.estado.mostrar(panel);
    }
    if (v->linea != 0) {
        const Lectura* grupos[] = {&a.lectura};
        paneles::poner_linea_lectura(panel, v->linea, grupos);
    }
}

// The order is: load; record; label; fill; add the status line; stop and hide the caller; show;
// read once; poll. The first read comes after the panel is shown, so even panels that do not poll
// show values, or greyed fields, at once.
void abrir(int llamante, int recurso, int ranura) {
    const Vista* v = vista(recurso);
    if (v == nullptr) return;
    // The panel file is read afresh at every opening; should it have gone,
    // the caller stays as it was.
    const int panel = LoadPanel(0, "PQX7.uir", recurso);
    // A load that fails records nothing and leaves the caller untouched.
    if (panel < 0) return;
    // Creates the entry. Lectura is reset, so a reused handle inherits nothing.
    Abierto& a = abiertos[panel];
    a.recurso = recurso;
    a.llamante = llamante;
    a.ranura = ranura;
    a.lectura = Lectura{v->valores};
    v->etiquetar(panel, etiqueta);
    if (v->preparar != nullptr) v->preparar(panel, ranura);
    if (v->timer != 0) {
        a.con_estado = true;
        // Adds a control to the panel for the line, below what the panel defines.
        a.estado.abrir(panel, comun::anadir_linea_estado(panel));
    }
    // The caller stops polling while it is out of sight.
    if (const int t = timer_de(llamante); t != 0) SetCtrlAttribute(llamante, t, ATTR_ENABLED, 0);
    HidePanel(llamante);
    DisplayPanel(panel);
    refrescar(panel);
    // Polling starts only on an open link. A panel opened while the link is closed gets its single
    // (failing) read and stays greyed.
    if (v->timer != 0 && abierto()) {
        SetCtrlAttribute(panel, v->timer, ATTR_INTERVAL, 2.0);
        SetCtrlAttribute(panel, v->timer, ATTR_ENABLED, 1);
    }
}

void cerrar(int panel) {
    const auto it = abiertos.find(panel);
    if (it == abiertos.end()) return;
    const int llamante = it->second.llamante;
    // Erased before the caller is looked up, so a panel never counts as its own caller.
    abiertos.erase(it);
    DiscardPanel(panel);
    // A caller closed meanwhile (the link went off) is not shown again.
    if (llamante != pqx7_panel_principal && !abiertos.contains(llamante)) return;
    DisplayPanel(llamante);
    // The caller's polling resumes only while the link is open.
    if (const int t = timer_de(llamante); t != 0 && abierto()) SetCtrlAttribute(llamante, t, ATTR_ENABLED, 1);
}

// ---- What the buttons do ----

// A clear command, on confirmation; then the values read again.
void borrar(int panel, int (*orden)(int, unsigned char, int, const char*, int, const char*), int que) {
    // Declining sends nothing and skips the refresh. After confirming, the values are read again
    // whether the clear worked or not.
    if (!confirmar(que, kTextoConfirmarBorrado)) return;
    if (!leer(orden, 0)) no_escrito(que);
    refrescar(panel);
}

// The wiring is written first. The scales are sent only if the wiring write succeeded, and each
// failure has its own warning. Identity and speed are shown but not written.
void validar_configuracion(int panel) {
    if (!confirmar(kTextoConfiguracion, kTextoConfirmarEscritura)) return;
    unsigned char conexionado[2], escalas[12];
    int v = 0;
    GetCtrlVal(panel, CONFIGURACION_CONEXIONADO, &v);
    // The control's int is packed as one big-endian word; bits above 16 are dropped.
    poner_u16(conexionado, static_cast<unsigned>(v));
    for (std::size_t k = 0; k < 6; ++k) {
        GetCtrlVal(panel, kEscalas[k], &v);
        poner_u16(escalas + 2 * k, static_cast<unsigned>(v));
    }
    // The const cast only matches the writer's parameter type; the bytes are not changed.
    if (!leer(Zorv_PQX7_EscribirConfigWiring, static_cast<const unsigned char*>(conexionado))) {
        no_escrito(kTextoConexionado);
    } else if (!leer(Zorv_PQX7_EscribirConfigEscalas, static_cast<const unsigned char*>(escalas))) {
        no_escrito(kTextoEscala);
    }
    // What the instrument holds now, written or not.
    refrescar(panel);
}

void enviar_fecha(int panel) {
    const std::time_t ahora = std::time(nullptr);
    std::tm t{};
    // POSIX localtime_r fills t with the local time.
    localtime_r(&ahora, &t);
    char texto[64];
    std::snprintf(texto, sizeof texto, "%02d-%02d-%04d %02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                  t.tm_min);
    // The date is shown on the panel before asking, so it stays there even when the write is
    // declined.
    SetCtrlVal(panel, CONFIGURACION_FECHA, texto);
    if (!confirmar(kTextoFechaHora, kTextoConfirmarEscritura)) return;
    // (day, month), (year), (hour, minute).
    const unsigned char fecha[6] = {static_cast<unsigned char>(t.tm_mday),
                                    static_cast<unsigned char>(t.tm_mon + 1),
                                    static_cast<unsigned char>((t.tm_year + 1900) >> 8),
                                    static_cast<unsigned char>(t.tm_year + 1900),
                                    static_cast<unsigned char>(t.tm_hour),
                                    static_cast<unsigned char>(t.tm_min)};
    // The date is not read back: this panel's refresh does not cover it.
    if (!leer(Zorv_PQX7_EscribirFechaHora, fecha)) no_escrito(kTextoFechaHora);
}

// Mode 2 is not sent when mode 1 fails, and one warning covers both. Confirming always ends with a
// refresh.
void validar_reles(int panel) {
    if (!confirmar(kTextoSalidasDigitales, kTextoConfirmarEscritura)) return;
    unsigned char modo1[2], modo2[2];
    int v = 0;
    GetCtrlVal(panel, RELES_MODO1, &v);
    poner_u16(modo1, static_cast<unsigned>(v));
    GetCtrlVal(panel, RELES_MODO2, &v);
    poner_u16(modo2, static_cast<unsigned>(v));
    if (!leer(Zorv_PQX7_EscribirModoDO1, static_cast<const unsigned char*>(modo1)) ||
        !leer(Zorv_PQX7_EscribirModoDO2, static_cast<const unsigned char*>(modo2))) {
        no_escrito(kTextoTipoSalida);
    }
    refrescar(panel);
}

// An output switch: the state it now shows is written on confirmation; the
// switch then shows what the instrument holds.
void conmutar(int panel, int control, Conmutador orden) {
    // By commit time the switch already shows the operator's choice. The refresh afterwards puts
    // back what the instrument holds, so a declined or failed write does not stay shown.
    int estado = 0;
    GetCtrlVal(panel, control, &estado);
    if (confirmar(kTextoSalida, kTextoConfirmarEscritura) && !leer(orden, estado)) no_escrito(kTextoSalida);
    refrescar(panel);
}

}  // namespace

// The lowest handle showing that resource, since the map is ordered by handle; 0 when none is
// open.
int PQX7_Panel_Abierto(int recurso) {
    for (const auto& [panel, a] : abiertos)
        if (a.recurso == recurso) return panel;
    return 0;
}

// 0 for a panel that does not poll or is not open.
int PQX7_Linea_Estado(int panel) {
    const auto it = abiertos.find(panel);
    return it == abiertos.end() || !it->second.con_estado ? 0 : it->second.estado.linea();
}

// Each cerrar erases one entry, so the loop ends. A caller closed after its child is shown again
// and then closed in turn.
void PQX7_Cerrar_Paneles(void) {
    while (!abiertos.empty())
        cerrar(abiertos.begin()->first);
}

// Every table entry that matches opens its panel. The module slots are handled apart, because what
// opens depends on the type the slot reports.
int PQX7_Abrir_Panel(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    const int desde = recurso_de(panel);
    for (const Destino& d : kDestinos)
        if (d.desde == desde && d.boton == control) abrir(panel, d.hacia, 0);
    if (desde == MODULOS) {
        for (int n = 0; n < 4; ++n) {
            if (control != kAbrirRanura[n]) continue;
            int tipo = 0;
            GetCtrlVal(panel, kTipoRanura[n], &tipo);
            // Types 5, 6, 7 and 9 open DM5, DM6, DM7 and DM9; any other type opens nothing. For
            // example, slot 3's button with type 7 opens DM7 for slot 3.
            constexpr int kPorTipo[10] = {0, 0, 0, 0, 0, DM5, DM6, DM7, 0, DM9};
            if (tipo >= 0 && tipo < 10 && kPorTipo[tipo] != 0) abrir(panel, kPorTipo[tipo], n + 1);
        }
    }
    return 0;
}

int PQX7_Cerrar_Panel(int panel, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) cerrar(panel);
    return 0;
}

int PQX7_Timer_Panel(int panel, int, int event, void*, int, int) {
    if (event == EVENT_TIMER_TICK) refrescar(panel);
    return 0;
}

// Dispatches on the panel's resource and then on the control. On the demand, energies and max/min
// panels any control bound here asks for the clear.
int PQX7_Accion(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    const auto it = abiertos.find(panel);
    if (it == abiertos.end()) return 0;
    // Worked out once; only the DM6 output switches use it, to pick the slot's command.
    const std::size_t ranura = ranura_indice(it->second.ranura);
    switch (it->second.recurso) {
        case CONFIGURACION:
            if (control == CONFIGURACION_VALIDAR) validar_configuracion(panel);
            if (control == CONFIGURACION_ENVIAR_FECHA) enviar_fecha(panel);
            break;
        case RELES:
            if (control == RELES_VALIDAR) validar_reles(panel);
            if (control == RELES_ESTADO1) conmutar(panel, control, Zorv_PQX7_Cambia_Estado_DO1);
            if (control == RELES_ESTADO2) conmutar(panel, control, Zorv_PQX7_Cambia_Estado_DO2);
            break;
        case DEMANDA:
            borrar(panel, Zorv_PQX7_BorrarMaxDemanda, kTextoMaximaDemanda);
            break;
        case ENERGIAS:
            borrar(panel, Zorv_PQX7_BorrarContadoresEnergia, kTextoEnergias);
            break;
        case MAXMIN:
            borrar(panel, Zorv_PQX7_BorrarMaxMin, kTextoMaxMin);
            break;
        case HARMGRAPH:
            // Reading again lets the spectrum follow the channel just chosen, without waiting for
            // the next tick.
            refrescar(panel);  // another channel
            break;
        case DM1:
            if (control == DM1_LEER) leer_registro_dm1(panel);
            if (control == DM1_BORRAR) borrar(panel, Zorv_PQX7_DM1BorrarRegistros, kTextoRegistrador);
            break;
        case DM6:
            if (control == DM6_SALIDA1) conmutar(panel, control, kDO1[ranura]);
            if (control == DM6_SALIDA2) conmutar(panel, control, kDO2[ranura]);
            break;
        default:
            break;
    }
    return 0;
}

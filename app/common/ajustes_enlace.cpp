// Link settings kept between runs and given on the command line.
#include "app/common/ajustes_enlace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "rt/registry.h"
#include "ui/ui.h"
#include "zorv/version.h"

namespace enlace {

namespace {

// Whole decimal text within [lo, hi]; anything else is refused.
bool entero(const char* texto, long lo, long hi, int* out) {
    // strtol reads base 10; fin still at texto means there were no digits (an empty string, say),
    // and a character left over after them, as in "12a", refuses the whole text; any out-of-range
    // result strtol clamps still lies outside [lo, hi] here, so it is refused too.
    char* fin = nullptr;
    const long v = std::strtol(texto, &fin, 10);
    // Example: "300" with [1, 255] fails the v > hi test and *out keeps its old value.
    if (fin == texto || *fin != '\0' || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// Reads one string value of the key and checks it with entero(); a failed read (a missing value, a
// missing key) returns false with *out untouched.
bool leer_entero(const char* clave, const char* nombre, long lo, long hi, int* out) {
    unsigned char buffer[64] = {};
    unsigned size = 0;
    if (WT_RegReadString(WT_KEY_HKCU, clave, nombre, buffer, sizeof buffer, &size) != 0) return false;
    return entero(reinterpret_cast<const char*>(buffer), lo, hi, out);
}

void escribir_entero(const char* clave, const char* nombre, int valor) {
    // Sixteen characters hold any int in decimal, "-2147483648" and its terminator included.
    char texto[16];
    std::snprintf(texto, sizeof texto, "%d", valor);
    WT_RegWriteString(WT_KEY_HKCU, clave, nombre, texto);
}

// The panels' IP field holds 15 characters.
constexpr std::size_t kMaxIP = 15;

}  // namespace

// Each value is range-checked on its own, so one bad value does not stop the others; for example,
// a stored Port "300" leaves the port control at its panel default while Baud, Mode and the rest
// still load.
void cargar(int panel, const Controles& c, const char* clave) {
    int v = 0;
    if (leer_entero(clave, "Port", 1, 255, &v)) SetCtrlVal(panel, c.puerto, v);
    if (leer_entero(clave, "Baud", 1, 4000000, &v)) SetCtrlVal(panel, c.velocidad, v);
    if (leer_entero(clave, "Mode", 0, 3, &v)) SetCtrlVal(panel, c.modo, v);
    if (leer_entero(clave, "Identity", 0, 255, &v)) SetCtrlVal(panel, c.identidad, v);
    if (leer_entero(clave, "TCPPort", 1, 65535, &v)) SetCtrlVal(panel, c.tcp_puerto, v);
    // The IP is taken as text and only length-checked against the field's 15 characters; its
    // content is not parsed as an address.
    unsigned char ip[64] = {};
    unsigned size = 0;
    if (WT_RegReadString(WT_KEY_HKCU, clave, "IP", ip, sizeof ip, &size) == 0 &&
        std::strlen(reinterpret_cast<char*>(ip)) <= kMaxIP) {
        SetCtrlVal(panel, c.ip, reinterpret_cast<char*>(ip));
    }
}

// A control whose read fails (GetCtrlVal below 0) is not written, so the value stored from an
// earlier run stays.
void guardar(int panel, const Controles& c, const char* clave) {
    int v = 0;
    if (GetCtrlVal(panel, c.puerto, &v) >= 0) escribir_entero(clave, "Port", v);
    if (GetCtrlVal(panel, c.velocidad, &v) >= 0) escribir_entero(clave, "Baud", v);
    if (GetCtrlVal(panel, c.modo, &v) >= 0) escribir_entero(clave, "Mode", v);
    if (GetCtrlVal(panel, c.identidad, &v) >= 0) escribir_entero(clave, "Identity", v);
    if (GetCtrlVal(panel, c.tcp_puerto, &v) >= 0) escribir_entero(clave, "TCPPort", v);
    char ip[256] = {};
    if (GetCtrlVal(panel, c.ip, ip) >= 0) WT_RegWriteString(WT_KEY_HKCU, clave, "IP", ip);
}

// Works on a local Opciones copied out only at the end, so on any error the caller's opciones keep
// what they held; when an option is given twice, the later one wins.
bool leer_opciones(int argc, char** argv, Opciones& opciones, std::string& error) {
    Opciones o;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        std::string_view arg = argv[i];
        std::string_view nombre = arg;
        std::string valor;
        bool con_igual = false;
        // Only an argument starting with "--" is split, at its first '=': "--port=3" gives the
        // name "--port" and the value "3"; "-h=1" stays whole.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            nombre = arg.substr(0, eq);
            valor = std::string(arg.substr(eq + 1));
            con_igual = true;
        }
        // "--connect=..." is not taken as --connect; it has a value, is none of ours, and is
        // passed over.
        if (nombre == "--connect" && !con_igual) {
            o.conectar = true;
            continue;
        }
        const bool nuestra = nombre == "--port" || nombre == "--ip" || nombre == "--tcp-port" || nombre == "--id";
        // Unknown arguments are skipped one at a time, so "-platform offscreen" skips both words
        // without taking either as a value.
        if (!nuestra) continue;  // the run-time's
        if (!con_igual) {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                error = std::string(nombre) + " needs a value";
                return false;
            }
            // The next argument is consumed as the value whatever it looks like: "--id --connect"
            // takes "--connect" as the id and then fails the number check.
            valor = argv[++i];
        }
        if (nombre == "--port") {
            if (!entero(valor.c_str(), 1, 255, &o.puerto)) {
                error = "--port must be a port number (1 to 16 a COM port, 99 TCP/IP, 100 Modbus TCP)";
                return false;
            }
        } else if (nombre == "--ip") {
            if (valor.empty() || valor.size() > kMaxIP) {
                error = "--ip must be an address of 1 to 15 characters";
                return false;
            }
            o.ip = valor;
        } else if (nombre == "--tcp-port") {
            if (!entero(valor.c_str(), 1, 65535, &o.tcp_puerto)) {
                error = "--tcp-port must be 1 to 65535";
                return false;
            }
        } else if (!entero(valor.c_str(), 0, 255, &o.identidad)) {
            error = "--id must be 0 to 255";
            return false;
        }
    }
    opciones = o;
    return true;
}

bool aplicar(int panel, const Controles& c, const Opciones& o, std::string& error) {
    // The port goes first, and its failure returns before the IP, TCP port or identity are set;
    // the other three calls' results are not checked. conectar is left for the caller.
    if (o.puerto >= 0 && SetCtrlVal(panel, c.puerto, o.puerto) < 0) {
        error = "--port " + std::to_string(o.puerto) + ": the port selector offers no such port";
        return false;
    }
    if (!o.ip.empty()) SetCtrlVal(panel, c.ip, o.ip.c_str());
    if (o.tcp_puerto >= 0) SetCtrlVal(panel, c.tcp_puerto, o.tcp_puerto);
    if (o.identidad >= 0) SetCtrlVal(panel, c.identidad, o.identidad);
    return true;
}

// Scans every argument in order and answers the first --help, -h or --version met, so "--version
// --help" prints only the version.
bool ayuda_o_version(int argc, char** argv, const char* programa, const char* instrumento, const char* paneles) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: %s [OPTIONS] [QT OPTIONS]\n"
                "Sets up and watches %s over Modbus: RTU on a serial line,\n"
                "RTU frames over TCP, or Modbus TCP. The link is chosen on the main panel;\n"
                "the program's settings (the language, the last link) are kept in the\n"
                "settings store ($XDG_CONFIG_HOME/kv9tm/, or the file KV9TM_SETTINGS names).\n"
                "\n"
                "Options:\n"
                "  --port N          the link for this run: 1 to 16 a COM port, 99 TCP/IP\n"
                "                    (RTU frames), 100 Modbus TCP\n"
                "  --ip ADDRESS      the meter's or gateway's IP address\n"
                "  --tcp-port N      its TCP port\n"
                "  --id N            the meter's Modbus address\n"
                "  --connect         switch the link on at start\n"
                "  -h, --help        this text\n"
                "  --version         the program's name and version\n"
                "Link settings given here are used for this run and not saved.\n"
                "\n"
                "Other arguments go to Qt (such as -platform offscreen). The panels\n"
                "(%s), the texts (language.ini) and the tray icons lie beside the\n"
                "program.\n",
                programa, instrumento, paneles);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", programa, ZORV_VERSION_STRING);
            return true;
        }
    }
    return false;
}

}  // namespace enlace

// kv9tm-setup-link: writes the link settings that the program starts with
// (the settings store's HKCU "SOFTWARE\KV9TM v 1.0.0\Link") and, if asked,
// its language, so a script can point the program at an instrument or at the
// simulator before opening it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/ajustes_enlace.h"
#include "rt/registry.h"
#include "zorv/version.h"

namespace {

// The language the program starts in (index of its section in language.ini).
constexpr const char* kClaveIdioma = rt::registry_keys::kLanguageKey;

struct Opcion {
    const char* flag;
    int root;
    const char* key;
    const char* value_name;
    long lo, hi;  // lo > hi: free text (the IP address)
};
constexpr Opcion kOpciones[] = {
    {"--port", WT_KEY_HKCU, kKV9TMClaveEnlace, "Port", 1, 100},
    {"--baud", WT_KEY_HKCU, kKV9TMClaveEnlace, "Baud", 300, 115200},
    {"--mode", WT_KEY_HKCU, kKV9TMClaveEnlace, "Mode", 0, 3},
    {"--identity", WT_KEY_HKCU, kKV9TMClaveEnlace, "Identity", 0, 255},
    {"--ip", WT_KEY_HKCU, kKV9TMClaveEnlace, "IP", 1, 0},
    {"--tcp-port", WT_KEY_HKCU, kKV9TMClaveEnlace, "TCPPort", 1, 65535},
    {"--language", WT_KEY_HKLM, kClaveIdioma, rt::registry_keys::kLanguageValue, 1, 20},
};

int uso(FILE* out) {
    std::fputs(
        "Usage: kv9tm-setup-link [OPTIONS]\n"
        "Writes the link settings the KV9TM program shows on its main panel at the next start,\n"
        "and the language it starts in. Settings not given stay as they are.\n"
        "\n"
        "Options:\n"
        "  --port N        1..16 is COM 1..16, 99 the TCP/IP link, 100 Modbus TCP on any TCP port\n"
        "  --baud N        300..115200\n"
        "  --mode 0..3     serial framing: 0 8N1, 1 8O1, 2 8E1, 3 8N2\n"
        "  --identity N    instrument address 0..255\n"
        "  --ip ADDRESS    the instrument's IP address (up to 15 characters)\n"
        "  --tcp-port N    1..65535\n"
        "  --language N    1 Spanish, 2 English, 3 German, 4 Portuguese, 5 Italian\n"
        "  -h, --help      this text\n"
        "  --version       the program's name and version\n"
        "\n"
        "Store: the file KV9TM_SETTINGS names, else $XDG_CONFIG_HOME/kv9tm/settings.reg\n"
        "(~/.config/kv9tm/settings.reg).\n",
        out);
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) return uso(stderr);
    // Every option is checked before the first is written, so that a refused
    // command leaves the store as it was.
    std::vector<std::pair<const Opcion*, const char*>> ajustes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return uso(stdout);
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kv9tm-setup-link %s\n", ZORV_VERSION_STRING);
            return 0;
        }
        const Opcion* opcion = nullptr;
        for (const Opcion& o : kOpciones) {
            if (std::strcmp(argv[i], o.flag) == 0) opcion = &o;
        }
        if (opcion == nullptr || i + 1 >= argc) {
            std::fprintf(stderr, "kv9tm-setup-link: unknown option or missing value: %s\n", argv[i]);
            return uso(stderr);
        }
        const char* value = argv[++i];
        if (opcion->lo <= opcion->hi) {
            char* end = nullptr;
            long n = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || n < opcion->lo || n > opcion->hi) {
                std::fprintf(stderr, "kv9tm-setup-link: %s takes a whole number from %ld to %ld, not \"%s\"\n",
                             opcion->flag, opcion->lo, opcion->hi, value);
                return 2;
            }
        } else if (std::strlen(value) > 15) {
            std::fprintf(stderr, "kv9tm-setup-link: %s takes at most 15 characters\n", opcion->flag);
            return 2;
        }
        ajustes.emplace_back(opcion, value);
    }
    // All in one write: a program starting meanwhile, or a kill midway, sees
    // the old settings or the new ones, never a mix of the two.
    rt::RegistryBatch lote;
    for (const auto& [opcion, value] : ajustes)
        lote.write_string(opcion->root, opcion->key, opcion->value_name, value);
    if (const int rc = lote.commit(); rc != 0) {
        std::fprintf(stderr, "kv9tm-setup-link: cannot write %s (error %d)\n", rt::registry_path(), rc);
        return 1;
    }
    return 0;
}

// zorv registry ...: the library's settings helpers, which keep integers and
// texts below HKEY_LOCAL_MACHINE "SOFTWARE\<program title>\<subkey>" in the
// settings store.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "i18n/text_table.h"
#include "rt/registry.h"
#include "tools/common/output.h"
#include "tools/zorv/command.h"
#include "zorv/registro.h"

namespace zorv_tool {

namespace {

// Implements the registry get and set subcommands on top of the library's settings helpers. Each
// handler first checks SUBKEY and NAME with check_names, then calls the library's read or write
// helper. On a nonzero status it builds a message from where() and status_text(). A failed read of
// the wrong type also probes the value with kind_of, so the message can suggest adding or dropping
// --text. Both subcommands take only the --text flag listed here.
constexpr std::string_view kTextFlag[] = {"--text"};

// Built by appending: GCC 12 at -O3 takes "text" + std::string(...) for an
// overlapping copy (a false -Wrestrict).
std::string key_path(std::string_view subkey) {
    // The key sits below HKEY_LOCAL_MACHINE. For example, subkey "GSM" becomes "SOFTWARE\"
    // followed by NOMBRE_PROGRAMA, then "\GSM". check_names measures this same string against
    // ZORV_REG_CLAVE.
    std::string path = "SOFTWARE\\";
    path.append(NOMBRE_PROGRAMA).append("\\").append(subkey);
    return path;
}

std::string where(std::string_view subkey, std::string_view name) {
    std::string out = "\"";
    // Names the key, the value and the store file in one phrase for error messages, so a user sees
    // which file rt::registry_path() resolved to.
    out.append(key_path(subkey)).append("\" value \"").append(name).append("\" in ").append(rt::registry_path());
    return out;
}

// Callers append the number itself, so a code missing from this switch still shows as "unknown
// status (status N)".
std::string status_text(int status) {
    switch (status) {
        case WT_ERR_KEY_NOT_FOUND:
            return "the key does not exist";
        case WT_ERR_VALUE_NOT_FOUND:
            return "the value does not exist";
        case WT_ERR_WRONG_TYPE:
            return "the value is of another type";
        case WT_ERR_BUFFER_TOO_SMALL:
            return "the text does not fit the library's buffer of " + std::to_string(ZORV_REG_TEXTO) + " bytes";
        case WT_ERR_STORE_IO:
            return "the settings store could not be read or written";
        case WT_ERR_BAD_ARGUMENT:
            return "the store refused the key, name or value";
        default:
            return "unknown status";
    }
}

// Bytes below 0x20 and DEL count as control characters; bytes from 0x80 up pass, so UTF-8 names
// are accepted.
bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// The words that name a setting, checked as the store will take them.
int check_names(std::string_view subkey, std::string_view name) {
    // Rejects an empty subkey, a leading or trailing backslash and an empty part between two
    // backslashes. "GSM\Radio" passes, while "\GSM", "GSM\" and "GSM" plus two backslashes plus
    // "Radio" all fail with kExitUsage.
    if (subkey.empty() || has_control(subkey) || subkey.front() == '\\' || subkey.back() == '\\' ||
        subkey.find("\\\\") != std::string_view::npos)
        return fail(kExitUsage,
                    "SUBKEY must be a key name (parts joined by single backslashes, no control "
                    "characters), not '" +
                        std::string(subkey) + "'");
    // The limit applies to the whole path after key_path() adds the prefix and program title, so
    // the longest subkey allowed shrinks as that title grows.
    if (key_path(subkey).size() >= ZORV_REG_CLAVE)
        return fail(kExitUsage, "SUBKEY is too long: the key path must be shorter than " +
                                    std::to_string(ZORV_REG_CLAVE) + " bytes");
    if (name.empty() || has_control(name))
        return fail(kExitUsage, "NAME must be a value name without control characters");
    return kExitOk;
}

// Kind::other covers any value that neither probe in kind_of can read.
enum class Kind { number, text, other };

// What a value holds, to say what to ask for instead.
Kind kind_of(const std::string& key, const std::string& name) {
    // Tries the integer reader with both values of its last argument, then the text reader; any
    // success decides the kind. A text too long for the buffer still counts as text, since the
    // store found a text there.
    unsigned long number = 0;
    if (WT_RegReadULong(WT_KEY_HKLM, key.c_str(), name.c_str(), &number, 0) == 0 ||
        WT_RegReadULong(WT_KEY_HKLM, key.c_str(), name.c_str(), &number, 1) == 0)
        return Kind::number;
    std::array<unsigned char, ZORV_REG_TEXTO> text{};
    unsigned size = 0;
    const int r = WT_RegReadString(WT_KEY_HKLM, key.c_str(), name.c_str(), text.data(), text.size(), &size);
    return r == 0 || r == WT_ERR_BUFFER_TOO_SMALL ? Kind::text : Kind::other;
}

int read_failed(std::string_view subkey, std::string_view name, int status, bool text) {
    std::string message = "reading " + where(subkey, name) + " failed: " + status_text(status) + " (status " +
                          std::to_string(status) + ")";
    // Only a type mismatch gets a hint, and only when the probe contradicts the flag that was
    // given; Kind::other or a matching kind adds nothing.
    if (status == WT_ERR_WRONG_TYPE) {
        const Kind kind = kind_of(key_path(subkey), std::string(name));
        if (kind == Kind::text && !text) message += "; it holds a text: add --text";
        if (kind == Kind::number && text) message += "; it holds a number: leave out --text";
    }
    return fail(kExitFailed, message);
}

int get(const Call& call) {
    const std::string subkey(call.args[0]), name(call.args[1]);
    if (const int r = check_names(subkey, name); r != kExitOk) return r;
    const bool json = call.options.json;
    if (call.has("--text")) {
        // strnlen is bounded by the array size, so the value taken never runs past the buffer.
        std::array<char, ZORV_REG_TEXTO> text{};
        const int status = Zorv_GEN_Leer_char_REG(subkey.c_str(), name.c_str(), text.data());
        if (status != 0) return read_failed(subkey, name, status, true);
        const std::string value(text.data(), ::strnlen(text.data(), text.size()));
        // With --json the text is quoted through tool::json_string; plain output is the raw text
        // and a newline.
        print(json ? "{\"value\": " + tool::json_string(value) + "}\n" : value + "\n");
        return kExitOk;
    }
    int value = 0;
    int status = Zorv_GEN_Leer_int_REG(subkey.c_str(), name.c_str(), &value);
    // The helper asks for the big-endian type and so reports a mismatch for
    // the ordinary double word, which is what it writes; the number it
    // delivers then is the stored one.
    if (status == WT_ERR_WRONG_TYPE) {
        // Clears the mismatch only when the value reads as an ordinary double word (last argument
        // 0); a value of any other type still fails, with the hint from read_failed.
        unsigned long stored = 0;
        if (WT_RegReadULong(WT_KEY_HKLM, key_path(subkey).c_str(), name.c_str(), &stored, 0) == 0) status = 0;
    }
    if (status != 0) return read_failed(subkey, name, status, false);
    print(json ? tool::render_fields({{"value", static_cast<long long>(value)}}, true) : std::to_string(value) + "\n");
    return kExitOk;
}

int set(const Call& call) {
    const std::string subkey(call.args[0]), name(call.args[1]);
    const std::string_view value = call.args[2];
    if (const int r = check_names(subkey, name); r != kExitOk) return r;
    int status = 0;
    if (call.has("--text")) {
        // The store keeps one line per value; the library reads back texts of
        // at most ZORV_REG_TEXTO - 1 characters, longer ones as "".
        if (value.find_first_of("\r\n") != std::string_view::npos)
            return fail(kExitUsage, "VALUE must be one line of text");
        // A text of exactly ZORV_REG_TEXTO - 1 characters is the longest accepted; one more
        // character fails here, before anything is written.
        if (value.size() >= ZORV_REG_TEXTO)
            return fail(kExitUsage, "VALUE has " + std::to_string(value.size()) + " characters; the library reads " +
                                        "back at most " + std::to_string(ZORV_REG_TEXTO - 1));
        // std::string(value) makes a NUL-terminated copy, since a string_view taken from args need
        // not end in a NUL.
        status = Zorv_GEN_Escribir_char_REG(subkey.c_str(), name.c_str(), std::string(value).c_str());
    } else {
        long long number = 0;
        // parse_int bounds the number to the 32-bit int range, so the static_cast below keeps its
        // value; "3000000000" fails here with kExitUsage.
        if (!parse_int(value, -2147483648LL, 2147483647LL, number))
            return fail(kExitUsage, "VALUE must be an integer from -2147483648 to 2147483647, not '" +
                                        std::string(value) + "' (add --text for a text)");
        status = Zorv_GEN_Escribir_int_REG(subkey.c_str(), name.c_str(), static_cast<int>(number));
    }
    // Text and integer writes report failure the same way, with kExitFailed and the store's
    // status.
    if (status != 0)
        return fail(kExitFailed, "writing " + where(subkey, name) + " failed: " + status_text(status) + " (status " +
                                     std::to_string(status) + ")");
    // Plain mode prints nothing on success, so scripts can rely on empty output.
    if (call.options.json) print(tool::render_fields({{"status", 0LL}}, true));
    return kExitOk;
}

// The two counts after the flag list match the positional arguments each handler reads: args[0]
// and args[1] for get, up to args[2] for set.
constexpr Subcommand kSubcommands[] = {
    {"get", "SUBKEY NAME [--text]",
     "print the integer (with --text: the text) stored as NAME under SUBKEY;\n"
     "--json: {\"value\": ...}. A missing value exits 1 with the store's status.",
     "zorv registry get GSM Extra_timeout", kTextFlag, 2, 2, get},
    {"set", "SUBKEY NAME VALUE [--text]",
     "store VALUE, a 32-bit integer (with --text: a text of at most 399\n"
     "characters on one line), as NAME under SUBKEY, creating the key; prints\n"
     "nothing (--json: {\"status\": 0})",
     "zorv registry set GSM Extra_timeout 20", kTextFlag, 3, 3, set},
};

// Bundles the engine name, the help text shown for it and the subcommand table that
// registry_engine() hands out.
constexpr Engine kEngine{
    "registry",
    "Settings live below HKEY_LOCAL_MACHINE \"SOFTWARE\\KV9TM v 1.0.0\\SUBKEY\" in the\n"
    "settings store: the file $KV9TM_SETTINGS, else\n"
    "$XDG_CONFIG_HOME/kv9tm/settings.reg (~/.config/kv9tm/settings.reg).\n"
    "Store statuses: -1 no such key, -2 no such value, -3 another type, -4 text\n"
    "too long, -5 store not readable or writable, -6 refused.",
    kSubcommands,
};

}  // namespace

// Returns a reference to a constexpr object with static storage, so callers may keep it for the
// whole run.
const Engine& registry_engine() {
    return kEngine;
}

}  // namespace zorv_tool

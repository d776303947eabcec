// Fuzz target for the settings store: arbitrary bytes as the settings file,
// then the operations the program makes on it. A file that reads must keep
// every value it had through a write of another value, and a file the store
// writes must read back to the same file when written again; a file that
// does not read must be set aside byte for byte before it is replaced.
//
// Input: the file's bytes up to the first NUL; after it, NUL-separated, the
// subkey, value name and text the operations use (defaults otherwise).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "rt/registry.h"

namespace {

struct Probe {
    std::string subkey, name;
};

struct Reading {
    int string_result = 0;
    std::string text;
    unsigned size = 0;
    int ulong_result = 0, ulong_be_result = 0;
    unsigned long value = 0, value_be = 0;
    bool operator==(const Reading&) const = default;
};

// A write may create the key of a value that is still missing: "no key" and
// "no value" are the same answer for the values it leaves alone.
Reading missing_as_one(Reading r) {
    for (int* result : {&r.string_result, &r.ulong_result, &r.ulong_be_result})
        if (*result == WT_ERR_KEY_NOT_FOUND) *result = WT_ERR_VALUE_NOT_FOUND;
    return r;
}

Reading read(const Probe& p) {
    Reading r;
    std::vector<unsigned char> buf(4096, 0xAA);
    r.string_result = WT_RegReadString(WT_KEY_HKLM, p.subkey.c_str(), p.name.c_str(), buf.data(),
                                       static_cast<unsigned>(buf.size()), &r.size);
    if (r.string_result == 0) {
        if (std::memchr(buf.data(), 0, buf.size()) == nullptr) fuzz::fault("string read without its NUL");
        r.text = reinterpret_cast<const char*>(buf.data());
        if (r.size != r.text.size() + 1) fuzz::fault("string read reports another size than it delivers");
    } else if (buf[0] != 0) {
        fuzz::fault("failed string read leaves text in the buffer");
    }
    r.ulong_result = WT_RegReadULong(WT_KEY_HKLM, p.subkey.c_str(), p.name.c_str(), &r.value, 0);
    r.ulong_be_result = WT_RegReadULong(WT_KEY_HKLM, p.subkey.c_str(), p.name.c_str(), &r.value_be, 1);
    return r;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The store refuses these arguments without touching the file.
bool bad_argument(const std::string& subkey, const std::string& name, const std::string& text) {
    const auto has_break = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
    if (has_break(subkey) || has_break(name) || has_break(text)) return true;
    return !subkey.empty() && (subkey.front() == '\\' || subkey.back() == '\\' || subkey.find("\\\\") != subkey.npos);
}

void remove_bad_copies(const std::string& store) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fuzz::scratch_dir(), ec))
        if (e.path().string().rfind(store + ".bad", 0) == 0) std::filesystem::remove(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string store = [] {
        const std::string path = fuzz::scratch_dir() + "/settings.reg";
        ::setenv("KV9TM_SETTINGS", path.c_str(), 1);
        return path;
    }();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t nul = input.find('\0', at);
        parts.emplace_back(input.substr(at, nul == input.npos ? input.npos : nul - at));
        if (nul == input.npos) break;
        at = nul + 1;
    }
    const std::string& file = parts[0];
    const std::string subkey = parts.size() > 1 ? parts[1] : "SOFTWARE\\KV9TM v 1.0.0\\Language";
    const std::string name = parts.size() > 2 ? parts[2] : "Language";
    const std::string text = parts.size() > 3 ? parts[3] : "2";

    remove_bad_copies(store);
    fuzz::put_file("settings.reg", file);

    // Values the writes below leave alone.
    std::vector<Probe> probes = {{"SOFTWARE\\KV9TM v 1.0.0\\Language", "Language"},
                                 {"SOFTWARE\\KV9TM v 1.0.0\\Language", "Extra_timeout"},
                                 {"SOFTWARE\\KV9TM v 1.0.0\\Language", ""},
                                 {"SOFTWARE\\KV9TM v 1.0.0", "Port"},
                                 {"SOFTWARE\\KV9TM v 1.0.0\\Language", "Big"}};
    std::erase_if(probes, [&](const Probe& p) { return ascii_iequal(p.subkey, subkey) && ascii_iequal(p.name, name); });
    std::vector<Reading> before;
    for (const auto& p : probes)
        before.push_back(missing_as_one(read(p)));
    size_t unreadable = 0;
    for (const auto& r : before)
        unreadable += r.string_result == WT_ERR_STORE_IO;
    if (unreadable != 0 && unreadable != before.size()) fuzz::fault("one file reads for some values only");
    const bool corrupt = unreadable != 0;
    if (!corrupt && missing_as_one(read(probes[0])) != before[0]) fuzz::fault("reading twice gives two answers");

    const int written = WT_RegWriteString(WT_KEY_HKLM, subkey.c_str(), name.c_str(), text.c_str());
    if (bad_argument(subkey, name, text)) {
        if (written != WT_ERR_BAD_ARGUMENT) fuzz::fault("bad argument accepted");
        if (fuzz::get_file(store) != file) fuzz::fault("refused write changed the file");
        return 0;
    }
    if (written != 0) fuzz::fault("write into a scratch directory failed");
    if (corrupt && fuzz::get_file(store + ".bad") != file) fuzz::fault("unreadable file not set aside as it was");

    const Probe own{subkey, name};
    const Reading back = read(own);
    if (back.string_result != 0 || back.text != text) fuzz::fault("written text does not read back");
    for (size_t i = 0; i < probes.size(); ++i) {
        const Reading now = missing_as_one(read(probes[i]));
        if (!corrupt && now != before[i]) fuzz::fault("a write changed another value");
        if (corrupt && now.string_result != WT_ERR_VALUE_NOT_FOUND && now.string_result != WT_ERR_KEY_NOT_FOUND)
            fuzz::fault("a replaced file still has old values");
    }

    // What the store wrote, it reads back and writes again unchanged.
    const std::string first = fuzz::get_file(store);
    if (WT_RegWriteString(WT_KEY_HKLM, subkey.c_str(), name.c_str(), text.c_str()) != 0)
        fuzz::fault("second write failed");
    if (fuzz::get_file(store) != first) fuzz::fault("the store's own file does not read back the same");

    if (WT_RegWriteULong(WT_KEY_HKLM, subkey.c_str(), name.c_str(), 0x89ABCDEFul, 1) != 0)
        fuzz::fault("double-word write failed");
    const Reading number = read(own);
    if (number.ulong_result != 0 || number.value != 0x89ABCDEFul || number.string_result != WT_ERR_WRONG_TYPE)
        fuzz::fault("double word does not read back");

    if (WT_RegRemoveValue(WT_KEY_HKLM, subkey.c_str(), name.c_str()) != 0) fuzz::fault("removal failed");
    if (read(own).string_result != WT_ERR_VALUE_NOT_FOUND) fuzz::fault("removed value still reads");
    for (size_t i = 0; i < probes.size() && !corrupt; ++i)
        if (missing_as_one(read(probes[i])) != before[i]) fuzz::fault("a removal changed another value");
    return 0;
}

// Registry operations on a settings file in the Windows registry export
// format (.reg), so a user can read and edit it, and regedit-style tools
// recognise it:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\KV9TM v 1.0.0\Language]
//   "Language"="2"
//   "Extra_timeout"=dword:0000000a
//
// The file is read afresh on every operation (a handful of operations per
// run: no cache to go stale) and every change rewrites it whole through a
// temporary file in the same directory, fsync and rename, so a crash leaves
// either the old or the new file, never half of one. Key and value names
// compare case-insensitively, as on Windows.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rt/files.h"
#include "rt/io.h"
#include "rt/registry.h"
#include "rt/text_util.h"
#include "rt/unique_fd.h"

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr size_t kMaxFileSize = 16u << 20;
constexpr size_t kMaxTextLength = 1u << 20;
constexpr const char* kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

// Registry value types as numbered in hex(n) data.
constexpr int kRegSz = 1;
constexpr int kRegBinary = 3;
constexpr int kRegDword = 4;
constexpr int kRegDwordBigEndian = 5;

struct Value {
    std::string name;  // "" is the key's default value (@)
    int type = kRegSz;
    std::string text;               // kRegSz
    std::uint32_t dword = 0;        // kRegDword
    std::vector<std::uint8_t> raw;  // any other type, kept as it was
    // Data in hex(n) form whose type is one we read (a string, a double word)
    // but whose bytes are not a value of it: kept and written back as it
    // came, and read as a type mismatch.
    bool raw_form = false;
};

struct Key {
    std::string path;  // "HKEY_LOCAL_MACHINE\SOFTWARE\..."
    std::vector<Value> values;
};

struct Store {
    std::vector<Key> keys;
};

enum class Load { kOk, kMissing, kIoError, kCorrupt };

using rt::hex_digit;
using rt::iequal;
using rt::trim;

// ---- Parsing -----------------------------------------------------------------------------------

// Parses a quoted text at the start of s ("..." with \\ and \" escapes) and
// consumes it. False when the closing quote is missing.
bool parse_quoted(std::string_view& s, std::string* out) {
    if (s.empty() || s.front() != '"') return false;
    out->clear();
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            out->push_back(s[++i]);
        } else if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        } else {
            out->push_back(c);
        }
    }
    return false;
}

bool parse_data(std::string_view data, Value* v) {
    data = trim(data);
    if (!data.empty() && data.front() == '"') {
        v->type = kRegSz;
        return parse_quoted(data, &v->text) && trim(data).empty();
    }
    if (data.substr(0, 6) == "dword:") {
        const std::string_view digits = data.substr(6);
        if (digits.empty() || digits.size() > 8) return false;
        std::uint32_t n = 0;
        for (const char c : digits) {
            const int d = hex_digit(c);
            if (d < 0) return false;
            n = (n << 4) | static_cast<std::uint32_t>(d);
        }
        v->type = kRegDword;
        v->dword = n;
        return true;
    }
    int type = kRegBinary;
    if (data.substr(0, 4) == "hex:") {
        data.remove_prefix(4);
    } else if (data.substr(0, 4) == "hex(") {
        const size_t close = data.find("):");
        if (close == std::string_view::npos || close == 4 || close > 12) return false;
        type = 0;
        for (const char c : data.substr(4, close - 4)) {
            const int d = hex_digit(c);
            if (d < 0) return false;
            type = type * 16 + d;
        }
        data.remove_prefix(close + 2);
    } else {
        return false;
    }
    v->type = type;
    v->raw.clear();
    data = trim(data);
    while (!data.empty()) {
        data = trim(data);
        if (data.size() < 2) return false;
        const int hi = hex_digit(data[0]), lo = hex_digit(data[1]);
        if (hi < 0 || lo < 0) return false;
        v->raw.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        data = trim(data.substr(2));
        if (!data.empty()) {
            if (data.front() != ',') return false;
            data.remove_prefix(1);
            if (trim(data).empty()) return false;
        }
    }
    // The raw forms of our own types: a 4-byte double word is an ordinary one
    // (its number is wanted); anything else in those forms stays raw, as
    // turning it into a value would rewrite it with other data.
    if (type == kRegDword && v->raw.size() == 4) {
        v->dword = static_cast<std::uint32_t>(v->raw[0]) | (static_cast<std::uint32_t>(v->raw[1]) << 8) |
                   (static_cast<std::uint32_t>(v->raw[2]) << 16) | (static_cast<std::uint32_t>(v->raw[3]) << 24);
        v->raw.clear();
    } else if (type == kRegSz || type == kRegDword) {
        v->raw_form = true;
    }
    return true;
}

Key* find_key(Store& store, std::string_view path) {
    for (auto& k : store.keys)
        if (iequal(k.path, path)) return &k;
    return nullptr;
}

Value* find_value(Key& key, std::string_view name) {
    for (auto& v : key.values)
        if (iequal(v.name, name)) return &v;
    return nullptr;
}

bool valid_root_path(std::string_view path) {
    const std::string_view root = path.substr(0, path.find('\\'));
    for (const char* r : kRootNames)
        if (iequal(root, r)) return true;
    return false;
}

bool parse(std::string_view text, Store* store) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    bool header_seen = false;
    Key* current = nullptr;
    std::string logical;
    while (!text.empty()) {
        // One logical line: a line ending in a backslash continues on the
        // next (long hex data is wrapped that way).
        logical.clear();
        for (;;) {
            const size_t nl = text.find('\n');
            std::string_view line = text.substr(0, nl);
            text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            line = trim(line);
            if (!line.empty() && line.back() == '\\' && !text.empty()) {
                line.remove_suffix(1);
                logical.append(line);
                continue;
            }
            logical.append(line);
            break;
        }
        const std::string_view line = logical;
        if (line.empty() || line.front() == ';') continue;
        if (!header_seen) {
            if (line != kHeader) return false;
            header_seen = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3 || line[1] == '-') return false;
            const std::string_view path = line.substr(1, line.size() - 2);
            if (!valid_root_path(path)) return false;
            current = find_key(*store, path);
            if (current == nullptr) {
                store->keys.push_back(Key{std::string(path), {}});
                current = &store->keys.back();
            }
            continue;
        }
        if (current == nullptr) return false;
        Value v;
        std::string_view rest = line;
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else if (!parse_quoted(rest, &v.name)) {
            return false;
        }
        rest = trim(rest);
        if (rest.empty() || rest.front() != '=') return false;
        if (!parse_data(rest.substr(1), &v)) return false;
        // A value named twice: the later line wins, as on import.
        if (Value* old = find_value(*current, v.name))
            *old = std::move(v);
        else
            current->values.push_back(std::move(v));
    }
    return true;
}

// ---- Writing -----------------------------------------------------------------------------------

void append_quoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (const char c : s) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

std::string serialize(const Store& store) {
    std::string out(kHeader);
    out.append("\n");
    for (const auto& k : store.keys) {
        out.append("\n[").append(k.path).append("]\n");
        for (const auto& v : k.values) {
            if (v.name.empty())
                out.push_back('@');
            else
                append_quoted(out, v.name);
            out.push_back('=');
            char buf[32];
            if (v.type == kRegSz && !v.raw_form) {
                append_quoted(out, v.text);
            } else if (v.type == kRegDword && !v.raw_form) {
                std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(v.dword));
                out.append(buf);
            } else {
                if (v.type == kRegBinary)
                    out.append("hex:");
                else {
                    std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
                    out.append(buf);
                }
                for (size_t i = 0; i < v.raw.size(); ++i) {
                    std::snprintf(buf, sizeof buf, i == 0 ? "%02x" : ",%02x", v.raw[i]);
                    out.append(buf);
                }
            }
            out.push_back('\n');
        }
    }
    return out;
}

// ---- Files -------------------------------------------------------------------------------------

std::string resolve_path() {
    if (const char* p = std::getenv("KV9TM_SETTINGS"); p != nullptr && p[0] != '\0') return p;
    std::string base;
    // XDG says a relative $XDG_CONFIG_HOME is to be ignored.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* pw = ::getpwuid(::getuid());
            home = (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/kv9tm/settings.reg";
}

Load read_file(const std::string& path, std::string* out) {
    // A special file or one far too big for a settings file is not ours to
    // read, nor to replace.
    switch (rt::read_regular_file(path.c_str(), kMaxFileSize, out)) {
        case rt::FileRead::kOk:
            return Load::kOk;
        case rt::FileRead::kMissing:
            return Load::kMissing;
        default:
            return Load::kIoError;
    }
}

Load load(const std::string& path, Store* store, std::string* bytes) {
    const Load r = read_file(path, bytes);
    if (r != Load::kOk) return r;
    // An empty file is an empty store (no header needed).
    if (trim(*bytes).find_first_not_of("\r\n") == std::string_view::npos) return Load::kOk;
    return parse(*bytes, store) ? Load::kOk : Load::kCorrupt;
}

// Creates the directory and any missing parents, private to the user.
bool ensure_dir(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = rt::dir_of(dir);
    if (parent != dir && !ensure_dir(parent)) return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool save(const std::string& path, std::string_view data) {
    if (!ensure_dir(rt::dir_of(path))) return false;
    std::string tmp;
    rt::UniqueFd fd = rt::create_temp_beside(path, &tmp);
    if (!fd) return false;
    if (!rt::write_all(fd.get(), data.data(), data.size())) {
        ::unlink(tmp.c_str());
        return false;
    }
    return rt::commit_temp(std::move(fd), tmp, path);
}

// A file we cannot parse is not overwritten blindly: its bytes go to a new
// "<path>.bad" (".bad.1", ... when that exists) before the store starts again.
bool keep_bad_copy(const std::string& path, std::string_view bytes) {
    for (int i = 0; i < 100; ++i) {
        std::string candidate = path + ".bad";
        if (i > 0) {
            candidate += '.';
            candidate += std::to_string(i);
        }
        rt::UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return false;
        }
        return rt::write_all(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0;
    }
    return false;
}

// ---- Operations --------------------------------------------------------------------------------

bool text_ok(const char* s) {
    return s != nullptr && std::strpbrk(s, "\r\n") == nullptr && std::strlen(s) <= kMaxTextLength;
}

// Forms "HKEY_...\subkey"; false for a bad root or a malformed subkey (empty
// components such as a leading, trailing or doubled backslash).
bool key_path(int root, const char* subkey, std::string* out) {
    if (root < WT_KEY_HKCR || root > WT_KEY_HKU || !text_ok(subkey)) return false;
    const std::string_view sub = subkey;
    if (!sub.empty() && (sub.front() == '\\' || sub.back() == '\\' || sub.find("\\\\") != sub.npos)) return false;
    *out = kRootNames[root];
    if (!sub.empty()) out->append("\\").append(sub);
    return true;
}

// A key exists when it or any key below it is in the file.
bool key_exists(const Store& store, std::string_view path) {
    for (const auto& k : store.keys) {
        if (k.path.size() < path.size()) continue;
        if (iequal(std::string_view(k.path).substr(0, path.size()), path) &&
            (k.path.size() == path.size() || k.path[path.size()] == '\\'))
            return true;
    }
    return false;
}

// Looks a value up for reading: 0 with *out set, or a WT_ERR code.
int lookup(int root, const char* subkey, const char* name, Store* store, Value** out) {
    std::string path;
    if (!key_path(root, subkey, &path) || !text_ok(name)) return WT_ERR_BAD_ARGUMENT;
    std::string bytes;
    switch (load(resolve_path(), store, &bytes)) {
        case Load::kOk:
            break;
        case Load::kMissing:
            return WT_ERR_KEY_NOT_FOUND;
        default:
            return WT_ERR_STORE_IO;
    }
    Key* key = find_key(*store, path);
    if (key == nullptr) return key_exists(*store, path) ? WT_ERR_VALUE_NOT_FOUND : WT_ERR_KEY_NOT_FOUND;
    *out = find_value(*key, name);
    return *out != nullptr ? 0 : WT_ERR_VALUE_NOT_FOUND;
}

// Writers of one store take turns: an exclusive flock on "<store>.lock"
// (the store itself is replaced by rename at every write, so it cannot carry
// the lock) is held from the read to the rename, so no writer rewrites the
// file from contents another has replaced meanwhile. Readers take no lock:
// the rename shows them the old file or the new one. The lock file stays;
// removing it would let two writers lock two different files.
class StoreLock {
  public:
    explicit StoreLock(const std::string& store) {
        if (!ensure_dir(rt::dir_of(store))) return;
        const std::string name = store + ".lock";
        fd_.reset(::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        struct stat st {};
        if (!fd_ || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fd_.reset();
            return;
        }
        int r = 0;
        while ((r = ::flock(fd_.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0) fd_.reset();
    }
    bool held() const { return static_cast<bool>(fd_); }

  private:
    rt::UniqueFd fd_;  // closing it releases the lock
};

// Read-modify-write of the store under its lock. create: an unparsable file
// is set aside as .bad and replaced, a missing one started (writes);
// otherwise (removals) such a file is left alone and the call fails.
// change(store) gives 0 to have the store written, or a WT_ERR code.
template <typename Change>
int modify_store(bool create, Change change) {
    const std::string file = resolve_path();
    // Nothing to remove from a store that is not there; and a name that is
    // no regular file (a device, a FIFO, a directory) gets no lock file
    // beside it: it fails below without being read or replaced.
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0;
    if (!create && !exists) return WT_ERR_KEY_NOT_FOUND;
    if (exists && !S_ISREG(st.st_mode)) return WT_ERR_STORE_IO;
    const StoreLock lock(file);
    if (!lock.held()) return WT_ERR_STORE_IO;
    Store store;
    std::string bytes;
    switch (load(file, &store, &bytes)) {
        case Load::kOk:
            break;
        case Load::kMissing:
            if (!create) return WT_ERR_KEY_NOT_FOUND;
            break;
        case Load::kIoError:
            return WT_ERR_STORE_IO;
        case Load::kCorrupt:
            if (!create || !keep_bad_copy(file, bytes)) return WT_ERR_STORE_IO;
            store = Store{};
            break;
    }
    if (const int r = change(store); r != 0) return r;
    return save(file, serialize(store)) ? 0 : WT_ERR_STORE_IO;
}

// The key at path, created when missing and `create`; null otherwise.
Key* key_for_change(Store& store, const std::string& path, bool create) {
    Key* key = find_key(store, path);
    if (key == nullptr && create) {
        store.keys.push_back(Key{path, {}});
        key = &store.keys.back();
    }
    return key;
}

// Read-modify-write of one key; see modify_store.
template <typename Change>
int modify(int root, const char* subkey, const char* name, bool create, Change change) {
    std::string path;
    if (!key_path(root, subkey, &path) || !text_ok(name)) return WT_ERR_BAD_ARGUMENT;
    return modify_store(create, [&](Store& store) -> int {
        Key* key = key_for_change(store, path, create);
        if (key == nullptr) return key_exists(store, path) ? WT_ERR_VALUE_NOT_FOUND : WT_ERR_KEY_NOT_FOUND;
        return change(*key);
    });
}

// Replaces a value in place, keeping the spelling of its name as first
// written, as Windows does.
void put(Key& key, Value v) {
    if (Value* old = find_value(key, v.name)) {
        v.name = std::move(old->name);
        *old = std::move(v);
    } else {
        key.values.push_back(std::move(v));
    }
}

}  // namespace

int WT_RegReadString(int rootKey, const char* subkey, const char* valueName, unsigned char* buffer, unsigned bufferSize,
                     unsigned* realSize) {
    if (buffer == nullptr || bufferSize == 0) return WT_ERR_BAD_ARGUMENT;
    buffer[0] = 0;
    Store store;
    Value* v = nullptr;
    if (const int r = lookup(rootKey, subkey, valueName, &store, &v); r != 0) return r;
    if (v->type != kRegSz || v->raw_form) return WT_ERR_WRONG_TYPE;
    const size_t size = v->text.size() + 1;
    if (realSize != nullptr) *realSize = static_cast<unsigned>(size);
    if (size > bufferSize) return WT_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, v->text.c_str(), size);
    return 0;
}

int WT_RegWriteString(int rootKey, const char* subkey, const char* valueName, const char* text) {
    // A line break cannot stand in a .reg string value; the batch refuses it
    // rather than write a file that reads back differently.
    rt::RegistryBatch batch;
    batch.write_string(rootKey, subkey, valueName, text);
    return batch.commit();
}

int WT_RegReadULong(int rootKey, const char* subkey, const char* valueName, unsigned long* value, int bigEndian) {
    if (value == nullptr) return WT_ERR_BAD_ARGUMENT;
    Store store;
    Value* v = nullptr;
    if (const int r = lookup(rootKey, subkey, valueName, &store, &v); r != 0) return r;
    // Either double-word type delivers its number; asking for the other type
    // than the one stored reports the mismatch, as the program's integer
    // settings (read as big-endian, written as little-endian) rely on.
    if (v->type == kRegDword && !v->raw_form) {
        *value = v->dword;
        return bigEndian ? WT_ERR_WRONG_TYPE : 0;
    }
    if (v->type == kRegDwordBigEndian && v->raw.size() == 4) {
        *value = (static_cast<unsigned long>(v->raw[0]) << 24) | (static_cast<unsigned long>(v->raw[1]) << 16) |
                 (static_cast<unsigned long>(v->raw[2]) << 8) | static_cast<unsigned long>(v->raw[3]);
        return bigEndian ? 0 : WT_ERR_WRONG_TYPE;
    }
    return WT_ERR_WRONG_TYPE;
}

int WT_RegWriteULong(int rootKey, const char* subkey, const char* valueName, unsigned long value, int bigEndian) {
    (void)bigEndian;  // always stored as the ordinary little-endian double word
    rt::RegistryBatch batch;
    batch.write_ulong(rootKey, subkey, valueName, value);
    return batch.commit();
}

int WT_RegRemoveValue(int rootKey, const char* subkey, const char* valueName) {
    return modify(rootKey, subkey, valueName, false, [&](Key& key) {
        for (auto it = key.values.begin(); it != key.values.end(); ++it) {
            if (iequal(it->name, valueName)) {
                key.values.erase(it);
                return 0;
            }
        }
        return static_cast<int>(WT_ERR_VALUE_NOT_FOUND);
    });
}

namespace rt {

int RegistryBatch::write_string(int rootKey, const char* subkey, const char* valueName, const char* text) {
    Change c;
    if (!text_ok(text) || !text_ok(valueName) || !key_path(rootKey, subkey, &c.key)) {
        refused_ = WT_ERR_BAD_ARGUMENT;
        return WT_ERR_BAD_ARGUMENT;
    }
    c.name = valueName;
    c.text = text;
    changes_.push_back(std::move(c));
    return 0;
}

int RegistryBatch::write_ulong(int rootKey, const char* subkey, const char* valueName, unsigned long value) {
    Change c;
    if (value > 0xFFFFFFFFul || !text_ok(valueName) || !key_path(rootKey, subkey, &c.key)) {
        refused_ = WT_ERR_BAD_ARGUMENT;
        return WT_ERR_BAD_ARGUMENT;
    }
    c.name = valueName;
    c.is_text = false;
    c.number = value;
    changes_.push_back(std::move(c));
    return 0;
}

int RegistryBatch::commit() {
    const std::vector<Change> changes = std::exchange(changes_, {});
    if (const int refused = std::exchange(refused_, 0); refused != 0) return refused;
    if (changes.empty()) return 0;
    return modify_store(true, [&](Store& store) {
        for (const Change& c : changes) {
            Value v;
            v.name = c.name;
            if (c.is_text) {
                v.type = kRegSz;
                v.text = c.text;
            } else {
                v.type = kRegDword;
                v.dword = static_cast<std::uint32_t>(c.number);
            }
            put(*key_for_change(store, c.key, true), std::move(v));
        }
        return 0;
    });
}

const char* registry_path() {
    static std::string path;
    path = resolve_path();
    return path.c_str();
}

}  // namespace rt

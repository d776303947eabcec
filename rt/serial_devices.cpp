// The serial devices there are, through libudev loaded at the first listing.
#include "rt/serial_devices.h"

#include <dlfcn.h>
#include <grp.h>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rt/registry.h"
#include "rt/registry_keys.h"

namespace rt {

namespace {

// The few libudev functions the listing calls, resolved from libudev.so.1.
// Loaded on demand: the program's start-up and memory pay nothing for a
// chooser that may never open.
struct Udev {
// Each line declares a member named after a libudev function with that function's own pointer type
// taken through decltype, so the dlsym results need no hand-written signatures and follow the
// prototypes in <libudev.h>.
#define RT_UDEV_FN(name) decltype(&::name) name = nullptr
    RT_UDEV_FN(udev_new);
    RT_UDEV_FN(udev_unref);
    RT_UDEV_FN(udev_enumerate_new);
    RT_UDEV_FN(udev_enumerate_unref);
    RT_UDEV_FN(udev_enumerate_add_match_subsystem);
    RT_UDEV_FN(udev_enumerate_scan_devices);
    RT_UDEV_FN(udev_enumerate_get_list_entry);
    RT_UDEV_FN(udev_list_entry_get_next);
    RT_UDEV_FN(udev_list_entry_get_name);
    RT_UDEV_FN(udev_device_new_from_syspath);
    RT_UDEV_FN(udev_device_unref);
    RT_UDEV_FN(udev_device_get_devnode);
    RT_UDEV_FN(udev_device_get_sysname);
    RT_UDEV_FN(udev_device_get_devpath);
    RT_UDEV_FN(udev_device_get_devlinks_list_entry);
    RT_UDEV_FN(udev_device_get_property_value);
    RT_UDEV_FN(udev_device_get_sysattr_value);
#undef RT_UDEV_FN
    // ok is true only when the library opened and all seventeen symbols resolved; otherwise error
    // holds dlerror's text or a fixed message, and it stays empty on success.
    bool ok = false;
    std::string error;
};

// The function-local static is built once, on the first call, under the language's rule for static
// initialisation; a failed load is kept as well, so later listings report the same error without
// calling dlopen again.
const Udev& libudev() {
    static const Udev u = [] {
        Udev r;
        // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps libudev's symbols out
        // of the global namespace; the handle is never closed.
        void* lib = ::dlopen("libudev.so.1", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char* e = ::dlerror();
            r.error = e != nullptr ? e : "libudev.so.1 not found";
            return r;
        }
        bool all = true;
        // The lambda casts dlsym's void* to the exact type of the member it fills; one missing
        // symbol clears all, but the remaining names are still looked up.
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            if (fn == nullptr) all = false;
        };
// #name turns the macro argument into the string dlsym searches for, so a member and its symbol
// name cannot drift apart.
#define RT_UDEV_GET(name) get(r.name, #name)
        RT_UDEV_GET(udev_new);
        RT_UDEV_GET(udev_unref);
        RT_UDEV_GET(udev_enumerate_new);
        RT_UDEV_GET(udev_enumerate_unref);
        RT_UDEV_GET(udev_enumerate_add_match_subsystem);
        RT_UDEV_GET(udev_enumerate_scan_devices);
        RT_UDEV_GET(udev_enumerate_get_list_entry);
        RT_UDEV_GET(udev_list_entry_get_next);
        RT_UDEV_GET(udev_list_entry_get_name);
        RT_UDEV_GET(udev_device_new_from_syspath);
        RT_UDEV_GET(udev_device_unref);
        RT_UDEV_GET(udev_device_get_devnode);
        RT_UDEV_GET(udev_device_get_sysname);
        RT_UDEV_GET(udev_device_get_devpath);
        RT_UDEV_GET(udev_device_get_devlinks_list_entry);
        RT_UDEV_GET(udev_device_get_property_value);
        RT_UDEV_GET(udev_device_get_sysattr_value);
#undef RT_UDEV_GET
        // The library stays loaded for the rest of the run.
        r.ok = all;
        if (!all) r.error = "libudev.so.1 lacks a function the listing needs";
        return r;
    }();
    return u;
}

// udev's getters return null for absent values; turning null into "" lets callers test with
// empty().
std::string text(const char* s) {
    return s != nullptr ? s : "";
}

// udev's names carry "_" for blanks ("FT232R_USB_UART"); the database's
// names are spelled out.
std::string udev_name(const Udev& u, udev_device* d, const char* database, const char* plain) {
    // The database name wins when present and non-empty, and is left as it is; only the plain
    // property gets its underscores turned into spaces.
    std::string name = text(u.udev_device_get_property_value(d, database));
    if (name.empty()) {
        name = text(u.udev_device_get_property_value(d, plain));
        std::replace(name.begin(), name.end(), '_', ' ');
    }
    return name;
}

TtyFacts facts_of(const Udev& u, udev_device* d) {
    TtyFacts f;
    f.sysname = text(u.udev_device_get_sysname(d));
    f.devnode = text(u.udev_device_get_devnode(d));
    // Each entry's name is a full link path, which serial_device_from scans for a
    // /dev/serial/by-id one.
    for (udev_list_entry* e = u.udev_device_get_devlinks_list_entry(d); e != nullptr; e = u.udev_list_entry_get_next(e))
        f.devlinks.push_back(text(u.udev_list_entry_get_name(e)));
    // The devpath is relative to /sys, so consoles and ptys show up as "/devices/virtual/..." here
    // and are rejected later.
    f.virtual_device = text(u.udev_device_get_devpath(d)).starts_with("/devices/virtual/");
    // Devices without a "type" attribute get "", which only matters for ttyS names.
    f.uart_type = text(u.udev_device_get_sysattr_value(d, "type"));
    f.vendor = udev_name(u, d, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR");
    f.model = udev_name(u, d, "ID_MODEL_FROM_DATABASE", "ID_MODEL");
    f.serial = text(u.udev_device_get_property_value(d, "ID_SERIAL_SHORT"));
    return f;
}

}  // namespace

// A pure function of the facts with no udev calls, so hand-made TtyFacts can drive it. out may be
// null to only ask whether the device qualifies. Example: "ttyS3" with type "0" gives false;
// "ttyUSB0" with a by-id link gives path = that link and node = "/dev/ttyUSB0".
bool serial_device_from(const TtyFacts& f, SerialDevice* out) {
    if (f.devnode.empty() || f.virtual_device) return false;
    // The built-in ports' driver makes a ttyS node for every port it might
    // have; only those with a UART behind them report a type other than 0.
    if (f.sysname.starts_with("ttyS") && (f.uart_type.empty() || f.uart_type == "0")) return false;
    SerialDevice d;
    d.node = f.devnode;
    d.path = f.devnode;
    // The first by-id link in udev's order wins; without one, path keeps the devnode set above.
    for (const std::string& link : f.devlinks) {
        if (link.starts_with("/dev/serial/by-id/")) {
            // The adapter's own name: it stays when the adapter moves to
            // another socket or comes up as another ttyUSB.
            d.path = link;
            break;
        }
    }
    d.vendor = f.vendor;
    d.model = f.model;
    d.serial = f.serial;
    if (out != nullptr) *out = d;
    return true;
}

// Only the three "no such device" errnos map to not_found; every other non-zero errno, EACCES and
// any other, becomes permission_denied.
SerialAccess serial_access_from(int access_errno) {
    switch (access_errno) {
        case 0:
            return SerialAccess::ok;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return SerialAccess::not_found;
        default:
            return SerialAccess::permission_denied;
    }
}

void check_serial_access(SerialDevice* device) {
    if (device == nullptr) return;
    // errno is read only when access(2) failed, so a value left over from an earlier call cannot
    // leak into the result.
    const int e = ::access(device->node.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
    device->access = serial_access_from(e);
    // Cleared first, so a failed stat or an unknown gid leaves "" rather than the name from an
    // earlier check.
    device->group.clear();
    struct stat st {};
    if (::stat(device->node.c_str(), &st) == 0) {
        // The group name is copied into the string at once, before any other lookup can reuse
        // getgrgid's storage.
        if (const group* g = ::getgrgid(st.st_gid); g != nullptr && g->gr_name != nullptr) device->group = g->gr_name;
    }
}

// error is set on each early return and cleared only at the end; a device whose syspath cannot be
// opened is skipped without a message.
std::vector<SerialDevice> serial_devices(std::string* error) {
    std::vector<SerialDevice> out;
    const Udev& u = libudev();
    if (!u.ok) {
        if (error != nullptr) *error = u.error;
        return out;
    }
    udev* ctx = u.udev_new();
    if (ctx == nullptr) {
        if (error != nullptr) *error = "udev_new failed";
        return out;
    }
    udev_enumerate* en = u.udev_enumerate_new(ctx);
    // Because && short-circuits, a failed match or scan skips the loop yet still reaches the
    // unrefs below.
    if (en != nullptr && u.udev_enumerate_add_match_subsystem(en, "tty") >= 0 &&
        u.udev_enumerate_scan_devices(en) >= 0) {
        for (udev_list_entry* e = u.udev_enumerate_get_list_entry(en); e != nullptr;
             e = u.udev_list_entry_get_next(e)) {
            // The entry's name is the device's syspath. Each device is unreffed after facts_of has
            // copied what it needs into strings.
            udev_device* d = u.udev_device_new_from_syspath(ctx, u.udev_list_entry_get_name(e));
            if (d == nullptr) continue;
            SerialDevice s;
            if (serial_device_from(facts_of(u, d), &s)) {
                check_serial_access(&s);
                out.push_back(std::move(s));
            }
            u.udev_device_unref(d);
        }
    }
    if (en != nullptr) u.udev_enumerate_unref(en);
    u.udev_unref(ctx);
    // Sorting gives an order independent of udev's enumeration; "/dev/serial/by-id/..." sorts
    // before "/dev/ttyS0" because 's' < 't'.
    std::sort(out.begin(), out.end(), [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
    if (error != nullptr) error->clear();
    return out;
}

namespace {

// Any non-zero result from the store yields "", which com_port_for_device counts as an unmapped
// port.
std::string mapped_device(int port) {
    char name[16];
    // Sixteen bytes hold "COM" plus the digits and sign of any int.
    std::snprintf(name, sizeof name, "COM%d", port);
    unsigned char value[4096];
    unsigned real = 0;
    if (WT_RegReadString(WT_KEY_HKLM, registry_keys::kPortsKey, name, value, sizeof value, &real) != 0) return {};
    return reinterpret_cast<const char*>(value);
}

}  // namespace

// Ports are read in order, stopping early only at a match. Example: first 1, last 4, COM2
// unmapped, COM3 mapped to the device gives 3; with no match and selected 7 (out of range) gives
// 2; with selected 3 gives 3.
int com_port_for_device(const std::string& device, int selected, int first, int last) {
    int free_port = 0;
    for (int n = first; n <= last; ++n) {
        const std::string mapped = mapped_device(n);
        if (mapped == device) return n;
        // Records the lowest port without a mapping; 0 stands for none found yet.
        if (mapped.empty() && free_port == 0) free_port = n;
    }
    // A selected port in range is returned even when another device is mapped there.
    if (selected >= first && selected <= last) return selected;
    return free_port != 0 ? free_port : first;
}

// The store's result is passed back unchanged.
int com_store_device(int port, const std::string& device) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", port);
    return WT_RegWriteString(WT_KEY_HKLM, registry_keys::kPortsKey, name, device.c_str());
}

}  // namespace rt

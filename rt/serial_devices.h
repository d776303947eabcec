// The serial devices of this machine, as a device chooser lists them: USB
// adapters (ttyUSB, ttyACM, under their /dev/serial/by-id names with the
// adapter's vendor and model), and the built-in ports (ttyS) that have a
// UART behind them. Found through libudev, loaded when first asked for, so a
// program that never lists devices does not load it.
#pragma once

#include <string>
#include <vector>

namespace rt {

// Whether this user may open the device, judged without opening it (opening
// resets some adapters' boards through DTR).
enum class SerialAccess { ok, permission_denied, not_found };

struct SerialDevice {
    std::string path;    // what to open: the /dev/serial/by-id name when there is one, else the node
    std::string node;    // the kernel's node, /dev/ttyUSB0
    std::string vendor;  // "FTDI" (the USB database's name when udev has it)
    std::string model;   // "FT232R USB UART"
    std::string serial;  // the adapter's serial number, "" when none
    SerialAccess access = SerialAccess::ok;
    std::string group;  // the group that owns the node ("dialout")
};

// What udev tells of one tty device; serial_device_from judges it.
struct TtyFacts {
    std::string sysname;                // "ttyUSB0"
    std::string devnode;                // "/dev/ttyUSB0"
    std::vector<std::string> devlinks;  // "/dev/serial/by-id/usb-FTDI_...-if00-port0", ...
    bool virtual_device = false;        // under /devices/virtual (consoles, ptys)
    std::string uart_type;              // sysfs "type" of a serial8250 port; "0": no UART there
    std::string vendor, model, serial;  // udev's ID_VENDOR_FROM_DATABASE / ID_VENDOR, ...
};

// Whether the device is one a meter can hang on, and how it is named; false
// for consoles, ptys and ttyS ports without a UART.
bool serial_device_from(const TtyFacts& facts, SerialDevice* out);

// Access of this user to the node from access(2)'s errno (0: allowed) and
// the node's group name.
SerialAccess serial_access_from(int access_errno);

// The serial devices there are, sorted by path; empty when libudev cannot be
// loaded (*error then says why) or finds none.
std::vector<SerialDevice> serial_devices(std::string* error = nullptr);

// Access and group of one node, checked now.
void check_serial_access(SerialDevice* device);

// The COM port a chosen device becomes: the one already mapped to it in the
// settings store ("SOFTWARE\KV9TM\Ports", value "COM<n>", n from first to
// last); else `selected` when it is a COM port in that range; else the first
// without a mapping; else `first`.
int com_port_for_device(const std::string& device, int selected, int first, int last);

// Maps COM port n to the device in the settings store (what
// com_device_path reads). 0, or the store's error code.
int com_store_device(int port, const std::string& device);

}  // namespace rt

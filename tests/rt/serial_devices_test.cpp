// The serial device listing: which tty devices count as serial devices and
// under which name, this user's access to them, the listing on this machine
// (a pty is never in it), and the COM port a chosen device becomes in the
// settings store.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rt/registry.h"
#include "rt/registry_keys.h"
#include "rt/rs232.h"
#include "rt/serial_devices.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace {

struct Row {
    const char* what;
    rt::TtyFacts facts;
    bool listed;
    const char* path;  // what the chooser would open
};

const char* const kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

const Row kRows[] = {
    {"usb adapter by its id",
     {"ttyUSB0",
      "/dev/ttyUSB0",
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", kById},
      false,
      "",
      "FTDI",
      "FT232R USB UART",
      "A50285BI"},
     true,
     kById},
    {"acm without an id link",
     {"ttyACM0", "/dev/ttyACM0", {}, false, "", "Arduino SA", "Uno", ""},
     true,
     "/dev/ttyACM0"},
    {"built-in port with a 16550A", {"ttyS0", "/dev/ttyS0", {}, false, "4", "", "", ""}, true, "/dev/ttyS0"},
    {"built-in port without a UART", {"ttyS5", "/dev/ttyS5", {}, false, "0", "", "", ""}, false, ""},
    {"built-in port that says nothing", {"ttyS6", "/dev/ttyS6", {}, false, "", "", "", ""}, false, ""},
    {"console", {"tty1", "/dev/tty1", {}, true, "", "", "", ""}, false, ""},
    {"pty master multiplexer", {"ptmx", "/dev/ptmx", {}, true, "", "", "", ""}, false, ""},
    {"no device node", {"ttyUSB9", "", {}, false, "", "", "", ""}, false, ""},
    {"board uart", {"ttyAMA0", "/dev/ttyAMA0", {}, false, "", "", "", ""}, true, "/dev/ttyAMA0"},
};

TEST(SerialDevices, WhichTtysCountAndTheirNames) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        rt::SerialDevice d;
        ASSERT_EQ(rt::serial_device_from(r.facts, &d), r.listed);
        if (!r.listed) continue;
        EXPECT_EQ(d.path, r.path);
        EXPECT_EQ(d.node, r.facts.devnode);
        EXPECT_EQ(d.vendor, r.facts.vendor);
        EXPECT_EQ(d.model, r.facts.model);
        EXPECT_EQ(d.serial, r.facts.serial);
    }
}

TEST(SerialDevices, AccessFromTheSystemsAnswer) {
    const struct {
        int error;
        rt::SerialAccess access;
    } rows[] = {{0, rt::SerialAccess::ok},
                {EACCES, rt::SerialAccess::permission_denied},
                {EPERM, rt::SerialAccess::permission_denied},
                {EROFS, rt::SerialAccess::permission_denied},
                {ENOENT, rt::SerialAccess::not_found},
                {ENODEV, rt::SerialAccess::not_found},
                {ENXIO, rt::SerialAccess::not_found}};
    for (const auto& r : rows)
        EXPECT_EQ(rt::serial_access_from(r.error), r.access) << r.error;
}

// A real node: a pty's slave is usable by its owner, and names its group; a
// path that went away is not found.
TEST(SerialDevices, AccessOfARealNode) {
    kv9tm_test::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    rt::SerialDevice d;
    d.node = d.path = pty.path;
    rt::check_serial_access(&d);
    EXPECT_EQ(d.access, rt::SerialAccess::ok);
    EXPECT_FALSE(d.group.empty());

    d.node = d.path = "/dev/kv9tm-no-such-tty";
    rt::check_serial_access(&d);
    EXPECT_EQ(d.access, rt::SerialAccess::not_found);
}

// What this machine has: each device listed is a character device (under
// its by-id name, a link to its node), sorted, and the test's own pty is
// not among them (ptys are no hardware).
TEST(SerialDevices, ListingOfThisMachine) {
    kv9tm_test::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    std::string error;
    const std::vector<rt::SerialDevice> devices = rt::serial_devices(&error);
    EXPECT_EQ(error, "") << "libudev could not be used";
    std::cout << devices.size() << " serial device(s)\n";
    for (const rt::SerialDevice& d : devices) {
        SCOPED_TRACE(d.path);
        std::cout << "  " << d.path << " (" << d.node << ") " << d.vendor << " " << d.model << "\n";
        struct stat st {};
        ASSERT_EQ(::stat(d.path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        struct stat node {};
        ASSERT_EQ(::stat(d.node.c_str(), &node), 0);
        EXPECT_EQ(st.st_rdev, node.st_rdev);
        EXPECT_FALSE(d.node.starts_with("/dev/pts/"));
        EXPECT_NE(d.node, pty.path);
    }
    EXPECT_TRUE(
        std::is_sorted(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.path < b.path; }));
}

class ComMapping : public ::testing::Test {
  protected:
    void map(int com, const char* path) {
        ASSERT_EQ(
            WT_RegWriteString(WT_KEY_HKLM, rt::registry_keys::kPortsKey, ("COM" + std::to_string(com)).c_str(), path),
            0);
    }
    kv9tm_test::ScopedSettings settings_;
};

// The port already mapped to the device; else the port selected; else the
// first free one; else the first.
TEST_F(ComMapping, PortForADevice) {
    const std::string usb = "/dev/serial/by-id/usb-A";
    EXPECT_EQ(rt::com_port_for_device(usb, 5, 1, 16), 5);
    EXPECT_EQ(rt::com_port_for_device(usb, 99, 1, 16), 1);  // the TCP link selected: the first free port
    map(1, "/dev/ttyACM0");
    map(2, "/dev/ttyUSB3");
    EXPECT_EQ(rt::com_port_for_device(usb, 100, 1, 16), 3);
    map(7, usb.c_str());
    EXPECT_EQ(rt::com_port_for_device(usb, 5, 1, 16), 7);
    EXPECT_EQ(rt::com_port_for_device(usb, 99, 1, 16), 7);
    for (int n = 3; n <= 4; ++n)
        map(n, "/dev/ttyS9");
    EXPECT_EQ(rt::com_port_for_device("/dev/other", 0, 1, 4), 1);  // all four taken
}

// Stored, the mapping is what the RS-232 library opens for that COM port,
// and a pty mapped so opens.
TEST_F(ComMapping, StoredMappingIsWhatTheSerialLibraryOpens) {
    kv9tm_test::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    ASSERT_EQ(rt::com_store_device(4, pty.path), 0);
    char path[256];
    rt::com_device_path(4, path, sizeof path);
    EXPECT_EQ(std::string(path), pty.path);
    ASSERT_GE(OpenComConfig(4, "", 9600, RS232_PARITY_NONE, 8, 1, 512, 512), 0);
    EXPECT_EQ(ComWrt(4, "hi", 2), 2);
    char got[2] = {};
    EXPECT_EQ(::read(pty.master, got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "hi");
    CloseCom(4);
}

}  // namespace

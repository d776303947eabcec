// RS-232 library over termios.
//
// Ports are opened non-blocking and every wait goes through rt::wait_fds with
// one deadline per call, so a read or write never blocks longer than the
// port's time-out and never spins. Each port keeps the termios it found and
// puts it back on close.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "rt/clock.h"
#include "rt/registry.h"
#include "rt/registry_keys.h"
#include "rt/rs232.h"
#include "rt/serial_speed.h"
#include "rt/unique_fd.h"

namespace {

constexpr int kMaxPort = 255;
// What the run-time does until SetComTime is called.
constexpr double kDefaultTimeoutSeconds = 10.0;

struct Settings {
    long baud = 0;
    int parity = 0;
    int data_bits = 8;
    int stop_bits = 1;
};

struct Port {
    rt::UniqueFd fd;
    termios saved{};
    double timeout = kDefaultTimeoutSeconds;
    dev_t device = 0;
    // What it was opened with, to open it again after its device went away.
    std::string path;
    Settings settings;
    // The device went away (read or write error, hang-up): the descriptor is
    // dead, or already closed while the port stays open for its owner.
    bool lost = false;
};

std::array<Port, kMaxPort + 1> g_ports;  // index 0 unused
std::array<std::string, kMaxPort + 1> g_mapped;
int g_last_error = 0;
rt::ComOpenError g_open_error;

struct BaudEntry {
    long baud;
    speed_t code;
};
constexpr BaudEntry kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},         {200, B200},
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},   {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// Standard rates of the other platform that termios has no constant for;
// set through the kernel's arbitrary-speed interface.
constexpr long kOtherBauds[] = {14400, 28800, 56000, 76800, 128000, 256000};

bool other_baud(long baud) {
    for (const long b : kOtherBauds)
        if (b == baud) return true;
    return false;
}

bool baud_code(long baud, speed_t* code) {
    for (const auto& e : kBauds) {
        if (e.baud == baud) {
            *code = e.code;
            return true;
        }
    }
    return false;
}

int fail(int code) {
    g_last_error = code;
    return code;
}

bool valid_port(int port) {
    return port >= 1 && port <= kMaxPort;
}

// Checks the port number and that it is open; the error code or 0.
int check_open(int port) {
    if (!valid_port(port)) return kRS232InvalidPortNum;
    if (!g_ports[static_cast<size_t>(port)].fd) return kRS232PortNotOpen;
    return 0;
}

Port& port_ref(int port) {
    return g_ports[static_cast<size_t>(port)];
}

void close_port(Port& p) {
    p.lost = false;
    if (!p.fd) return;
    ::tcsetattr(p.fd.get(), TCSANOW, &p.saved);
    ::ioctl(p.fd.get(), TIOCNXCL);
    p.fd.reset();
    p.timeout = kDefaultTimeoutSeconds;
}

// Records why the device could not be opened, for a message that names it.
int open_failed(const char* path, rt::ComOpenFailure reason, int system_error, int code) {
    g_open_error.reason = reason;
    g_open_error.system_error = system_error;
    g_open_error.device = path;
    return fail(code);
}

int open_error(const char* path, int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return open_failed(path, rt::ComOpenFailure::not_found, err, kRS232CannotOpenPort);
        case EACCES:
        case EPERM:
            return open_failed(path, rt::ComOpenFailure::permission_denied, err, kRS232CannotOpenPort);
        case EBUSY:
            return open_failed(path, rt::ComOpenFailure::busy, err, kRS232PortBusy);
        case EISDIR:
        case ENOTTY:
            return open_failed(path, rt::ComOpenFailure::not_serial, err, kRS232CannotOpenPort);
        default:
            return open_failed(path, rt::ComOpenFailure::other, err, kRS232CannotOpenPort);
    }
}

// Opens and configures the device at path into p (closed before). 0, or the
// error code with the reason recorded.
int open_device(Port& p, const char* path, const Settings& s) {
    speed_t speed{};
    const bool other_speed = other_baud(s.baud);
    if (other_speed) speed = B38400;  // replaced below
    if (!other_speed && !baud_code(s.baud, &speed)) return fail(kRS232InvalidParameter);

    rt::UniqueFd fd(::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return open_error(path, errno);
    termios saved{};
    if (::tcgetattr(fd.get(), &saved) != 0) return open_error(path, ENOTTY);  // not a terminal
    // TIOCEXCL does not stop a privileged process, so two port numbers of
    // ours naming one device are caught here as well.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return open_error(path, errno);
    for (const Port& other : g_ports)
        if (other.fd && other.device == st.st_rdev) return open_error(path, EBUSY);
    // Exclusive: a second open of the same device (by us or anyone without
    // privileges) gets EBUSY instead of interleaving bytes with ours.
    if (::ioctl(fd.get(), TIOCEXCL) != 0) return open_error(path, errno);

    termios t = saved;
    ::cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[s.data_bits - 5];
    if (s.parity == RS232_PARITY_ODD) t.c_cflag |= PARENB | PARODD;
    if (s.parity == RS232_PARITY_EVEN) t.c_cflag |= PARENB;
    if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
    // Reads and writes wait in poll(), never inside the driver.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) {
        ::ioctl(fd.get(), TIOCNXCL);
        return fail(kRS232InvalidParameter);
    }
    termios applied{};
    if (::tcsetattr(fd.get(), TCSANOW, &t) != 0 || ::tcgetattr(fd.get(), &applied) != 0 ||
        ::cfgetospeed(&applied) != speed ||
        (other_speed && !rt::serial_set_other_speed(fd.get(), static_cast<unsigned>(s.baud)))) {
        // The driver refused the setting (a speed the hardware lacks).
        ::tcsetattr(fd.get(), TCSANOW, &saved);
        ::ioctl(fd.get(), TIOCNXCL);
        return fail(kRS232InvalidParameter);
    }
    ::tcflush(fd.get(), TCIOFLUSH);

    p.fd = std::move(fd);
    p.saved = saved;
    p.device = st.st_rdev;
    p.timeout = kDefaultTimeoutSeconds;
    p.lost = false;
    g_open_error = rt::ComOpenError{};
    g_last_error = 0;
    return 0;
}

// The descriptor reports a hang-up or an error: its device has gone.
bool hung_up(int fd) {
    pollfd pfd{fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

namespace rt {

const ComOpenError& com_last_open_error() {
    return g_open_error;
}

int com_reopen_if_lost(int port) {
    if (!valid_port(port)) return kRS232InvalidPortNum;
    Port& p = port_ref(port);
    if (p.fd) {
        if (!p.lost && !hung_up(p.fd.get())) return 0;
        // Let go of the dead descriptor first: while it is held the kernel
        // cannot give the returning device its old name.
        close_port(p);
    } else if (!p.lost) {
        return kRS232PortNotOpen;
    }
    const int result = open_device(p, p.path.c_str(), p.settings);
    p.lost = result != 0;
    return result;
}

void com_set_device(int port, const char* path) {
    if (!valid_port(port)) return;
    g_mapped[static_cast<size_t>(port)] = (path != nullptr) ? path : "";
}

void com_device_path(int port, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    if (!valid_port(port)) return;
    const std::string& mapped = g_mapped[static_cast<size_t>(port)];
    if (!mapped.empty()) {
        std::snprintf(out, size, "%s", mapped.c_str());
        return;
    }
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", port);
    unsigned char value[4096];
    unsigned real = 0;
    if (WT_RegReadString(WT_KEY_HKLM, rt::registry_keys::kPortsKey, name, value, sizeof value, &real) == 0 &&
        value[0] != '\0') {
        std::snprintf(out, size, "%s", reinterpret_cast<const char*>(value));
        return;
    }
    std::snprintf(out, size, "/dev/ttyS%d", port - 1);
}

}  // namespace rt

int OpenComConfig(int port, const char* deviceName, long baud, int parity, int dataBits, int stopBits,
                  int inputQueueSize, int outputQueueSize) {
    // The kernel's own tty buffers replace the run-time's queues; the sizes
    // are only checked for sense.
    if (!valid_port(port)) return fail(kRS232InvalidPortNum);
    speed_t speed{};
    if ((!other_baud(baud) && !baud_code(baud, &speed)) || parity < RS232_PARITY_NONE || parity > RS232_PARITY_EVEN ||
        dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2 || inputQueueSize < 0 || outputQueueSize < 0)
        return fail(kRS232InvalidParameter);

    // Opening an open port again reconfigures it from scratch.
    Port& p = port_ref(port);
    close_port(p);

    char path[4096];
    if (deviceName != nullptr && deviceName[0] != '\0')
        std::snprintf(path, sizeof path, "%s", deviceName);
    else
        rt::com_device_path(port, path, sizeof path);

    const Settings settings{baud, parity, dataBits, stopBits};
    if (const int e = open_device(p, path, settings)) return e;
    p.path = path;
    p.settings = settings;
    return 0;
}

int CloseCom(int port) {
    // A port whose device went away is still the owner's to close.
    if (valid_port(port) && port_ref(port).lost) {
        close_port(port_ref(port));
        g_last_error = 0;
        return 0;
    }
    if (const int e = check_open(port)) return fail(e);
    close_port(port_ref(port));
    g_last_error = 0;
    return 0;
}

// Reads until count bytes came or the port's time-out ran out, with one
// deadline for the whole call. A result below count means the time-out ran
// out (ReturnRS232Err() then says kRS232TimeOutErr); the bytes that did come
// are in the buffer. Negative only when the port is not usable or the device
// failed before a single byte came.
int ComRd(int port, char* buffer, size_t count) {
    if (const int e = check_open(port)) return fail(e);
    if (count > static_cast<size_t>(INT_MAX) || (buffer == nullptr && count > 0)) return fail(kRS232InvalidParameter);
    Port& p = port_ref(port);
    std::span<char> out(buffer, count);
    const double deadline = Timer() + p.timeout;
    size_t got = 0;
    bool said_ready = false;
    while (got < out.size()) {
        const ssize_t n = ::read(p.fd.get(), out.data() + got, out.size() - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            said_ready = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A non-blocking terminal with nothing to read says EAGAIN; end of
        // file right after poll() reported it readable is a hang-up (the
        // pty's other side closed), and polling again would only spin.
        if ((n == 0 && said_ready) || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The device went away (a USB adapter pulled, the pty's other
            // side closed): hand over what came and report the failure.
            p.lost = true;
            g_last_error = kRS232ReadFailure;
            return got > 0 ? static_cast<int>(got) : kRS232ReadFailure;
        }
        const double left = deadline - Timer();
        if (left <= 0.0) break;
        pollfd pfd{p.fd.get(), POLLIN, 0};
        const int r = rt::wait_fds(&pfd, 1, left);
        if (r < 0) {
            g_last_error = kRS232ReadFailure;
            return got > 0 ? static_cast<int>(got) : kRS232ReadFailure;
        }
        if (r == 0) break;
        said_ready = true;
        if ((pfd.revents & POLLIN) == 0) {
            // Hang-up with nothing to read: the next read would fail the same
            // way forever; stop rather than spin.
            p.lost = true;
            g_last_error = kRS232ReadFailure;
            return got > 0 ? static_cast<int>(got) : kRS232ReadFailure;
        }
    }
    g_last_error = got < out.size() ? kRS232TimeOutErr : 0;
    return static_cast<int>(got);
}

// Writes count bytes, waiting at most the port's time-out for room in the
// output queue. Returns how many were queued; fewer than count means the
// time-out ran out or the device failed (see ReturnRS232Err()).
int ComWrt(int port, const char* buffer, size_t count) {
    if (const int e = check_open(port)) return fail(e);
    if (count > static_cast<size_t>(INT_MAX) || (buffer == nullptr && count > 0)) return fail(kRS232InvalidParameter);
    Port& p = port_ref(port);
    std::span<const char> in(buffer, count);
    const double deadline = Timer() + p.timeout;
    size_t sent = 0;
    while (sent < in.size()) {
        const ssize_t n = ::write(p.fd.get(), in.data() + sent, in.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == EIO || errno == ENXIO || errno == ENODEV) p.lost = true;
            g_last_error = kRS232WriteFailure;
            return sent > 0 ? static_cast<int>(sent) : kRS232WriteFailure;
        }
        const double left = deadline - Timer();
        if (left <= 0.0) break;
        pollfd pfd{p.fd.get(), POLLOUT, 0};
        const int r = rt::wait_fds(&pfd, 1, left);
        if (r == 0) break;
        if (r < 0 || (pfd.revents & POLLOUT) == 0) {
            g_last_error = kRS232WriteFailure;
            return sent > 0 ? static_cast<int>(sent) : kRS232WriteFailure;
        }
    }
    g_last_error = sent < in.size() ? kRS232TimeOutErr : 0;
    return static_cast<int>(sent);
}

int FlushInQ(int port) {
    if (const int e = check_open(port)) return fail(e);
    if (::tcflush(port_ref(port).fd.get(), TCIFLUSH) != 0) return fail(kRS232UnknownSysError);
    g_last_error = 0;
    return 0;
}

int FlushOutQ(int port) {
    if (const int e = check_open(port)) return fail(e);
    if (::tcflush(port_ref(port).fd.get(), TCOFLUSH) != 0) return fail(kRS232UnknownSysError);
    g_last_error = 0;
    return 0;
}

// 0 s makes reads and writes take only what is possible at once.
int SetComTime(int port, double timeoutSeconds) {
    if (const int e = check_open(port)) return fail(e);
    if (!(timeoutSeconds >= 0.0) || timeoutSeconds > 1e6) return fail(kRS232InvalidParameter);
    port_ref(port).timeout = timeoutSeconds;
    g_last_error = 0;
    return 0;
}

int GetInQLen(int port) {
    if (const int e = check_open(port)) return fail(e);
    int n = 0;
    if (::ioctl(port_ref(port).fd.get(), FIONREAD, &n) != 0) return fail(kRS232UnknownSysError);
    g_last_error = 0;
    return n;
}

int ComSetEscape(int port, int escapeCode) {
    if (const int e = check_open(port)) return fail(e);
    int bits = 0;
    unsigned long request = 0;
    switch (escapeCode) {
        case SETRTS:
            bits = TIOCM_RTS, request = TIOCMBIS;
            break;
        case CLRRTS:
            bits = TIOCM_RTS, request = TIOCMBIC;
            break;
        case SETDTR:
            bits = TIOCM_DTR, request = TIOCMBIS;
            break;
        case CLRDTR:
            bits = TIOCM_DTR, request = TIOCMBIC;
            break;
        default:
            return fail(kRS232InvalidParameter);
    }
    // A pty has no modem lines and refuses this; a real port accepts it.
    if (::ioctl(port_ref(port).fd.get(), request, &bits) != 0) return fail(kRS232UnknownSysError);
    g_last_error = 0;
    return 0;
}

int ReturnRS232Err(void) {
    return g_last_error;
}

const char* GetRS232ErrorString(int errorCode) {
    switch (errorCode) {
        case 0:
            return "No error";
        case kRS232UnknownSysError:
            return "Unknown system error";
        case kRS232InvalidPortNum:
            return "Invalid port number (valid: 1 to 255)";
        case kRS232PortNotOpen:
            return "Port is not open";
        case kRS232CannotOpenPort:
            return "Cannot open port: no such device, no permission, or not a serial device";
        case kRS232InvalidParameter:
            return "Invalid parameter (speed, parity, data bits, stop bits or time-out)";
        case kRS232PortBusy:
            return "Port is in use by another program";
        case kRS232WriteFailure:
            return "Write to the port failed";
        case kRS232ReadFailure:
            return "Read from the port failed: device removed or closed";
        case kRS232TimeOutErr:
            return "Time-out: the device did not answer in time";
        default:
            return "Unknown RS-232 error";
    }
}

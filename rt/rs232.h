// RS-232 library over termios. Ports are numbered like COM ports (1 and up);
// port n maps to a device path (see com_device_path).
#pragma once

#include <cstddef>
#include <string>

// Parity values of OpenComConfig.
enum { RS232_PARITY_NONE = 0, RS232_PARITY_ODD = 1, RS232_PARITY_EVEN = 2 };

// Error codes (negative results and ReturnRS232Err()).
enum {
    kRS232UnknownSysError = -1,
    kRS232InvalidPortNum = -2,
    kRS232PortNotOpen = -3,
    kRS232CannotOpenPort = -6,
    kRS232InvalidParameter = -8,
    kRS232PortBusy = -9,
    kRS232WriteFailure = -12,
    kRS232ReadFailure = -13,
    kRS232TimeOutErr = -99,
};

// Escape codes of ComSetEscape.
enum { SETRTS = 3, CLRRTS = 4, SETDTR = 5, CLRDTR = 6 };

// Opens and configures the port: 0 on success, a negative code on failure.
// deviceName, when not empty, overrides the device path of the port number.
int OpenComConfig(int port, const char* deviceName, long baud, int parity, int dataBits, int stopBits,
                  int inputQueueSize, int outputQueueSize);
int CloseCom(int port);

// Reads until count bytes came or the port's time-out passed; returns the
// number read (fewer than count means the time-out ran out), negative on error.
int ComRd(int port, char* buffer, size_t count);
// Writes count bytes; returns the number written, negative on error.
int ComWrt(int port, const char* buffer, size_t count);

int FlushInQ(int port);
int FlushOutQ(int port);
int SetComTime(int port, double timeoutSeconds);
int GetInQLen(int port);
int ComSetEscape(int port, int escapeCode);

// Last error of the RS-232 library (0 when the last call succeeded).
int ReturnRS232Err(void);
// Readable text for an error code; never null.
const char* GetRS232ErrorString(int errorCode);

namespace rt {
// Why the last opening of a device failed (OpenComConfig, com_reopen_if_lost),
// for a message that names the device and the reason; reason none after a
// successful opening.
enum class ComOpenFailure { none, not_found, permission_denied, busy, not_serial, other };
struct ComOpenError {
    ComOpenFailure reason = ComOpenFailure::none;
    int system_error = 0;  // errno of the failure
    std::string device;    // the path that was tried
};
const ComOpenError& com_last_open_error();

// A port opened with OpenComConfig whose device went away (a read or write
// found it gone, or it reports a hang-up now; a USB adapter pulled, a pty's
// other side closed) is opened again: the dead descriptor is let go and the
// same device path opened with the same settings. 0 when the port is usable
// (nothing was lost, or it is back); a negative code while the device is
// still away, the port then staying open for its owner to close. A port that
// was never opened, or was closed, is not opened (kRS232PortNotOpen).
int com_reopen_if_lost(int port);

// Device path used for COM port n: an explicit mapping set here, else the
// settings-store value "COM<n>" under HKEY_LOCAL_MACHINE "SOFTWARE\KV9TM\Ports",
// else /dev/ttyS<n-1>. Writes at most size bytes, NUL-terminated.
void com_device_path(int port, char* out, size_t size);
// Explicit mapping for this process (empty or null path removes it).
void com_set_device(int port, const char* path);
}  // namespace rt

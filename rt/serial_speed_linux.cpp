// Kept apart from rs232_posix.cpp: the kernel's termios2 header clashes with
// the C library's <termios.h>, so the two cannot meet in one file.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "rt/serial_speed.h"

namespace rt {

bool serial_set_other_speed(int fd, unsigned baud) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    if (::ioctl(fd, TCSETS2, &t) != 0) return false;
    termios2 back{};
    return ::ioctl(fd, TCGETS2, &back) == 0 && back.c_ospeed == baud;
}

unsigned serial_output_speed(int fd) {
    termios2 t{};
    return ::ioctl(fd, TCGETS2, &t) == 0 ? t.c_ospeed : 0;
}

}  // namespace rt

// Speeds that have no Bxxx constant in termios (Windows' 14400, 56000, ...).
#pragma once

namespace rt {
// Sets both directions of the open terminal fd to baud through the kernel's
// "other" speed; true when the driver reports that speed back.
bool serial_set_other_speed(int fd, unsigned baud);
// Output speed in baud as the kernel holds it (any speed; 0 on failure). The
// C library reports such speeds as 0, and so does stty built on it.
unsigned serial_output_speed(int fd);
}  // namespace rt

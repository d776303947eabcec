// File-descriptor watches shared by the TCP library and the event loop: TCP
// registers its sockets here; the user-interface loop (or a transaction's
// wait) sleeps on all of them at once and dispatches what became ready.
// Also the whole-file reader of the settings store and the INI reader.
#pragma once

#include <cstddef>
#include <string>

namespace rt {

using IoCallback = void (*)(int fd, short revents, void* context);

// Watch fd for the poll() events given; the callback runs from io_dispatch().
void io_add(int fd, short events, IoCallback callback, void* context);
void io_remove(int fd);

// Waits at most timeout_seconds (on the rt clock) for any watched descriptor,
// dispatches every ready one, and returns how many were dispatched (0 on
// time-out). A time-out of 0 only dispatches what is already pending.
int io_dispatch(double timeout_seconds);

// Lets a GUI back end mirror the watched set into its own notifiers. Setting
// an observer reports the watches that already exist through added().
struct IoObserver {
    void (*added)(int fd, short events);
    void (*removed)(int fd);
};
void io_set_observer(const IoObserver* observer);

enum class FileRead { kOk, kMissing, kNotRegular, kTooBig, kError };

// Reads a whole regular file of at most max_size bytes into *out. Anything
// else (FIFO, device, directory, also behind a symlink) is refused with
// kNotRegular without being read, and without blocking: a FIFO nobody writes
// to must not hang the program.
FileRead read_regular_file(const char* path, std::size_t max_size, std::string* out);

}  // namespace rt

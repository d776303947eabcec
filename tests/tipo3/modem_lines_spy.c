/* Records the modem-line requests (TIOCMBIS, TIOCMBIC) that reach ioctl() in
 * this test program, then hands every request to the C library: a pty has no
 * modem lines and refuses them, so only the request itself can show that the
 * engine cleared RTS and set DTR. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/ioctl.h>

#include "modem_lines_spy.h"

struct tipo3_modem_line_request tipo3_modem_line_requests[TIPO3_MODEM_LINE_REQUESTS_MAX];
int tipo3_modem_line_request_count = 0;

int ioctl(int fd, unsigned long request, ...) {
    static int (*real)(int, unsigned long, void*) = 0;
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if ((request == TIOCMBIS || request == TIOCMBIC) && arg != 0 &&
        tipo3_modem_line_request_count < TIPO3_MODEM_LINE_REQUESTS_MAX) {
        struct tipo3_modem_line_request* r = &tipo3_modem_line_requests[tipo3_modem_line_request_count++];
        r->set = request == TIOCMBIS;
        r->bits = *(const int*)arg;
    }
    if (real == 0) *(void**)&real = dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, arg);
}

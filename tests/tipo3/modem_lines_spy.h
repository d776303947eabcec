/* Modem-line requests seen by this test program's ioctl(). */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { TIPO3_MODEM_LINE_REQUESTS_MAX = 64 };

struct tipo3_modem_line_request {
    int set;  /* 1 TIOCMBIS, 0 TIOCMBIC */
    int bits; /* TIOCM_RTS, TIOCM_DTR, ... */
};

extern struct tipo3_modem_line_request tipo3_modem_line_requests[TIPO3_MODEM_LINE_REQUESTS_MAX];
extern int tipo3_modem_line_request_count;

#ifdef __cplusplus
}
#endif

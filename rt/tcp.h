// TCP support library over POSIX sockets, with event callbacks. Events reach
// the callbacks whenever the thread processes events: ProcessTCPEvents, the
// user-interface loop, or rt::tcp_wait_events inside a transaction.
#pragma once

#include <cstddef>

enum { TCP_CONNECT = 1, TCP_DISCONNECT = 2, TCP_DATAREADY = 3 };

// Error codes (negative results).
enum {
    kTCP_UnableToRegisterService = -1,
    kTCP_UnableToEstablishConnection = -2,
    kTCP_ExistingServer = -3,
    kTCP_FailedToConnect = -4,
    kTCP_ServerNotRegistered = -5,
    kTCP_TooManyConnections = -6,
    kTCP_ConnectionClosed = -7,
    kTCP_InvalidHandle = -8,
    kTCP_TimeOutErr = -11,
    kTCP_WriteFailed = -12,
    kTCP_ReadFailed = -13,
    kTCP_BadHostName = -14,
};

using tcpFuncPtr = int (*)(unsigned handle, int xType, int errCode, void* callbackData);

// Connects; timeOut in ms. A time-out of 0 uses the default bound of
// kTCPDefaultConnectTimeoutMs, so a dead address never blocks for the kernel's
// own minutes. 0 on success, a negative code on failure.
constexpr unsigned kTCPDefaultConnectTimeoutMs = 5000;
int ConnectToTCPServer(unsigned* handle, unsigned port, const char* serverHostName, tcpFuncPtr callback,
                       void* callbackData, unsigned timeOut);
int DisconnectFromTCPServer(unsigned handle);
// Reads what is available, at most dataSize bytes; with timeOut 0 it does not
// wait when nothing is there. Returns the count, or a negative code.
// timeOut 0 and nothing there: 0. timeOut > 0 and nothing came within it:
// kTCP_TimeOutErr. The peer closed and nothing is left: kTCP_ConnectionClosed.
int ClientTCPRead(unsigned handle, void* dataBuffer, size_t dataSize, unsigned timeOut);
// Writes; returns the number of bytes written, or a negative code.
// Writes all bytes unless the time-out (ms; 0 means kTCPDefaultWriteTimeoutMs)
// runs out or the connection fails: then the count written so far, or a
// negative code when nothing went out. Never raises SIGPIPE.
constexpr unsigned kTCPDefaultWriteTimeoutMs = 5000;
int ClientTCPWrite(unsigned handle, const void* dataPointer, size_t dataSize, unsigned timeOut);

int RegisterTCPServer(unsigned port, tcpFuncPtr callback, void* callbackData);
int UnregisterTCPServer(unsigned port);
int ServerTCPRead(unsigned handle, void* dataBuffer, size_t dataSize, unsigned timeOut);
int ServerTCPWrite(unsigned handle, const void* dataPointer, size_t dataSize, unsigned timeOut);
int DisconnectTCPClient(unsigned handle);
int GetTCPPeerAddr(unsigned handle, char* buffer, size_t bufferSize);

// Dispatches pending TCP events to the callbacks without waiting.
int ProcessTCPEvents(void);
const char* GetTCPErrorString(int errorCode);

namespace rt {
// Bytes a connection has received that no read has taken yet, without
// waiting or dispatching anything; kTCP_ConnectionClosed when none are left
// and the peer has closed (the close event still comes when events are
// processed), kTCP_InvalidHandle for an unknown handle.
int tcp_pending(unsigned handle);
// Waits at most timeout_seconds for TCP events and dispatches them; returns as
// soon as at least one was dispatched (their count) or 0 on time-out.
int tcp_wait_events(double timeout_seconds);
// Address a server registered with RegisterTCPServer listens on ("127.0.0.1"
// unless set otherwise before registering).
void tcp_set_server_bind_address(const char* address);
// Port the last successful RegisterTCPServer listens on; RegisterTCPServer
// with port 0 takes a free port (tests), which is read back here and then
// names the server for UnregisterTCPServer.
unsigned tcp_last_server_port();
}  // namespace rt

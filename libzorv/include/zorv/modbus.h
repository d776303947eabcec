/** \file
 * Modbus master of the shared instrument library: link opening and TCP
 * reception, the transaction engine, request builders, register helpers and
 * the free-frame channel. */
#ifndef ZORV_MODBUS_H
#define ZORV_MODBUS_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

// ---- Link and TCP reception state --------------------------------------------------------------

ZORV_API extern unsigned int TCP_handle;
ZORV_API extern int Contador_TCP;   ///< Modbus TCP transaction counter; 1 after every connection attempt
ZORV_API extern int TCP_Rx_Status;  ///< 0 nothing, 1 chunk arrived, 2 server closed, negative: read error
ZORV_API extern int TCP_Bytes_Rx;   ///< size of the last chunk
ZORV_API extern unsigned char TCP_Buffer_Rx[256];

/// The serial COM port or TCP link that the free-frame channel uses (below 99:
/// serial; 99 and above: TCP). The program's connection control sets it.
ZORV_API extern int Puerto;

/// Port numbers below 99 (compared unsigned) are serial COM ports; 99 and
/// above are the TCP link, and 100 also forces Modbus TCP framing.
enum { ZORV_PUERTO_TCP = 99, ZORV_PUERTO_MODBUS_TCP = 100 };

/// Opens a serial port (port below 99: 0 or more on success, negative RS-232
/// code on failure) or connects the TCP client (port 99 or more: 0 or negative).
ZORV_API int Zorv_Abrir_Puerto(int port, int baud, int dataBits, int parity, int stopBits, unsigned short tcpPort,
                               const char* ip);
ZORV_API int Zorv_Cerrar_Puerto(int port);
/// TCP client callback: leaves each received chunk in the reception state.
ZORV_API int Zorv_TCP_Cliente(unsigned handle, int event, int error, void* callbackData);

// ---- Transaction engine ------------------------------------------------------------------------

/// Largest reply the engine copies into the caller's reply buffer, and the size
/// that buffer must have (the serial CRC check writes two bytes after the reply).
enum { ZORV_MAX_RESPUESTA = 3 + 255 + 2, ZORV_TAM_RESPUESTA = ZORV_MAX_RESPUESTA + 2 };
/// Longest request (address, function, data; without CRC) the engine frames:
/// a serial RTU frame is at most 256 bytes with its CRC.
enum { ZORV_MAX_PETICION = 254 };

/// One Modbus transaction. Returns 1, or -1 (not written / no header), -2 (bad
/// CRC or short), -3 (exception reply, or TCP with empty IP), -4 (TCP: no
/// reply), -5 (TCP: server closed), other negative: TCP read error.
/// request needs two spare bytes after length (the serial CRC goes there);
/// reply must hold ZORV_TAM_RESPUESTA bytes. A length outside 2 to
/// ZORV_MAX_PETICION is refused with -1 before anything is sent. On TCP the
/// chunks of a reply are joined until its function code says it is complete;
/// one that stays shorter than 3 bytes (after the Modbus TCP header) gives -1,
/// one that stays shorter than announced -2 (see docs/modbus.md). What the link
/// received before the request is written is dropped, so a late reply to an
/// earlier request is not taken for this one's; on Modbus TCP neither is one
/// that comes during the wait (its transaction identifier differs).
ZORV_API int Zorv_Transmitir_Modbus(int port, unsigned char* request, int length, unsigned char* reply,
                                    int expectedLength, int report, const char* telephone, int tcpPort, const char* ip);

/// The pause the engine takes after a reply, after a Modbus TCP write and
/// inside the failure flash (the free-frame channel takes it too). 0.15 s by
/// default, which is what the program keeps; a tool polling many meters over a
/// fast link may shorten it. Negative, NaN or infinite values are refused (the
/// pause is kept as it is); 0 is allowed.
ZORV_API void Zorv_Modbus_FijarPausa(double segundos);
ZORV_API double Zorv_Modbus_Pausa(void);

/// CRC-16/MODBUS over length bytes, stored after them low byte first; a null
/// buffer or a length of 0 or less writes nothing.
ZORV_API void Zorv_CalculoCRC_2(unsigned char* buffer, int length);
/// CRC-32/JAMCRC over length bytes, stored after them least significant byte
/// first, and returned.
ZORV_API int Zorv_CalculoCRC32(unsigned char* buffer, int length);

/// The last transaction the engine ran: its result, the first bytes of its
/// request, and the instrument's exception code (-1 when the reply was not an
/// exception).
typedef struct ZorvModbusUltima {
    unsigned long numero;  ///< transactions run by this process, this one included
    int resultado;
    unsigned char peticion[8];
    int longitud;
    int excepcion;
    /// The engine got as far as waiting for the reply: on TCP the request had
    /// gone out in full; on a serial line the reply's first three bytes had come.
    int respuesta_esperada;
} ZorvModbusUltima;
ZORV_API const ZorvModbusUltima* Zorv_Modbus_UltimaTransaccion(void);

/// Message and title composed for the last failed transaction whose report
/// flag was 1 ("" when none).
ZORV_API const char* Zorv_Modbus_UltimoMensaje(void);
ZORV_API const char* Zorv_Modbus_UltimoTitulo(void);

// ---- Request builders ---------------------------------------------------------------------------

ZORV_API void Zorv_Comando_Lectura(unsigned char address, unsigned char function, int startRegister, int count,
                                   unsigned char* out);
/// *length: data bytes to copy on entry, request length (data + 7) on return.
ZORV_API void Zorv_Comando_16(unsigned char address, int startRegister, int count, const unsigned char* data,
                              unsigned char* out, int* length);
ZORV_API void Zorv_Comando_0x14(unsigned char address, int fileNumber, int recordNumber, int recordLength,
                                unsigned char* out);
ZORV_API void Zorv_Comando_21(unsigned char address, int fileNumber, int recordNumber, int count,
                              const unsigned char* data, unsigned char* out);
ZORV_API void Zorv_Comando_0x5(unsigned char address, int coil, int value, unsigned char* out);
ZORV_API void Zorv_Comando_0x1(unsigned char address, int startCoil, int count, unsigned char* out);
ZORV_API void Zorv_Comando_0x0E(unsigned char address, int value, unsigned char command, unsigned char* out);
ZORV_API void Zorv_Comando_0x0E_QTW(unsigned char address, int firstValue, int secondValue, unsigned char* out);
ZORV_API void Zorv_Comando_0x0E_2(unsigned char address, unsigned char value, unsigned char* out);

// ---- Register helpers (1 on success, -1 on failure) ---------------------------------------------

ZORV_API int Zorv_Escribir_Comando_6(int port, unsigned char address, int reg, unsigned short value, int report,
                                     const char* telephone, int tcpPort, const char* ip);
/// Function 16 write of count registers (count × 2 bytes of data) at
/// startRegister. More than 123 registers (the most one Modbus request
/// carries) or a negative count are refused with -1 and nothing is sent.
ZORV_API int Zorv_EscribirRegistrosModbus(int port, unsigned char address, const unsigned char* data,
                                          unsigned char unused, int count, int startRegister, const char* telephone,
                                          int tcpPort, const char* ip);
ZORV_API int Zorv_Leer_Dato_Flotante(int port, unsigned char address, unsigned short reg, float* result,
                                     const char* telephone, int tcpPort, const char* ip);

// ---- Free-frame channel --------------------------------------------------------------------------

/// Longest frame accepted on the TCP link.
enum { ZORV_MAX_TRAMA_LIBRE = 2560 };
/// Sends a complete frame over the link of the global Puerto and collects the
/// answer: serial 8 (answer of 8 bytes) or 0; TCP 1, -1, -3, -4, -5 or a read error.
ZORV_API int Zorv_Transmitir_Datos_Libre(int unused1, unsigned char* frame, int length, unsigned char* reply,
                                         int unused5, int trace, int unused7, int unused8, const char* ip);

ZORV_END_DECLS

#endif /* ZORV_MODBUS_H */

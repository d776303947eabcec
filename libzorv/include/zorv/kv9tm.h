/** \file
 * KV9TM register map: one function per register group and direction, each one
 * Modbus transaction (two when the base address is looked up first) through
 * Zorv_Transmitir_Modbus. Reads use function 4, writes function 16, on one
 * register space.
 *
 * Arguments, in this order: the port (a COM port, or the TCP link's number as
 * for Zorv_Transmitir_Modbus), the instrument address, the value(s) to read
 * into or to write, the base address B, and the telephone, TCP port and IP
 * address that the engine takes. Registers are B plus a fixed offset; only
 * the low 16 bits of B + offset are sent. base -1 makes the function read
 * register 0 (absolute) first and use its value as B for this call only.
 *
 * Results: 1 when every transaction succeeded, else -1 (the engine's own
 * failure code is not passed on), with the outputs untouched; a failed base
 * look-up ends the call before its transaction. A write that fails may or
 * may not have reached the instrument.
 *
 * Encodings: a 16-bit register travels high byte first. A 32-bit value
 * (float or signed integer) takes two registers, the low-order word in the
 * first: bits 15-8, 7-0, 31-24, 23-16 (the float 1.0 is 00 00 3F 80, the
 * integer 100000 is 86 A0 00 01). Floats are IEEE 754 singles taken bit for
 * bit. Texts are one character a byte, a register's high byte first. The
 * functions scale nothing: values are as the instrument holds them. A 16-bit
 * value to write is the low 16 bits of the int passed. */
#ifndef ZORV_KV9TM_H
#define ZORV_KV9TM_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

/** Instantaneous values (B+11, 6 registers, 3 floats): voltage, current and
 * active power, the three variables the alarm can watch. */
ZORV_API int Zorv_KV9TM_LeerDatosInstantaneos(int port, unsigned char address, float values[3], int base,
                                              const char* telephone, int tcpPort, const char* ip);
/** Counters (B+24, 8 registers, 4 signed 32-bit): first energy, second energy,
 * first time, second time, each converted exactly to a double (FF FF FF FF
 * reads as -1.0). An energy count × energy reference ÷ 1000 is kWh. */
ZORV_API int Zorv_KV9TM_LeerEnergias_Tiempos(int port, unsigned char address, double counters[4], int base,
                                             const char* telephone, int tcpPort, const char* ip);
/** Writes the four counters (B+24, 8 registers, signed 32-bit each, in the
 * order of Zorv_KV9TM_LeerEnergias_Tiempos): zeros clear them. */
ZORV_API int Zorv_KV9TM_BorrarContadoresEnergia(int port, unsigned char address, const int counters[4], int base,
                                                const char* telephone, int tcpPort, const char* ip);
/** Voltage scale, current scale and energy reference (B+1, 6 registers, 3
 * floats). */
ZORV_API int Zorv_KV9TM_LeerEscalas(int port, unsigned char address, float scales[3], int base, const char* telephone,
                                    int tcpPort, const char* ip);
/** Energy reference (B+5, 2 registers, float). */
ZORV_API int Zorv_KV9TM_LeerRefEnergia(int port, unsigned char address, float* value, int base, const char* telephone,
                                       int tcpPort, const char* ip);
/** Voltage scale (B+1, 2 registers, float); 1.0 at B 0, address 1 sends
 * 01 10 00 01 00 02 04 00 00 3F 80. */
ZORV_API int Zorv_KV9TM_EscribirEscalaTension(int port, unsigned char address, float value, int base,
                                              const char* telephone, int tcpPort, const char* ip);
/** Current scale (B+3, 2 registers, float). */
ZORV_API int Zorv_KV9TM_EscribirEscalaCorriente(int port, unsigned char address, float value, int base,
                                                const char* telephone, int tcpPort, const char* ip);
/** Energy reference (B+5, 2 registers, float). */
ZORV_API int Zorv_KV9TM_EscribirRefEnergia(int port, unsigned char address, float value, int base,
                                           const char* telephone, int tcpPort, const char* ip);
/** Alarm reference, the alarm's threshold (B+9, 2 registers, float). */
ZORV_API int Zorv_KV9TM_LeerRefAlarma(int port, unsigned char address, float* value, int base, const char* telephone,
                                      int tcpPort, const char* ip);
/** Alarm reference (B+9, 2 registers, float). */
ZORV_API int Zorv_KV9TM_EscribirRefAlarma(int port, unsigned char address, float value, int base, const char* telephone,
                                          int tcpPort, const char* ip);
/** Alarm configuration (B+33, 1 register, unsigned 16-bit): bits 0 to 2 the
 * variable watched (1 voltage, 2 current, 3 active power), bit 15 the
 * activation (1 by maximum, 0 by minimum). */
ZORV_API int Zorv_KV9TM_LeerConfAlarma(int port, unsigned char address, unsigned short* value, int base,
                                       const char* telephone, int tcpPort, const char* ip);
/** Alarm configuration (B+33, 1 register): the low 16 bits of value. */
ZORV_API int Zorv_KV9TM_EscribirConfAlarma(int port, unsigned char address, int value, int base, const char* telephone,
                                           int tcpPort, const char* ip);
/** Output mode (B+32, 1 register, unsigned 16-bit): 0 kWh+, 1 digital, 2
 * alarms. */
ZORV_API int Zorv_KV9TM_LeerConfModoOut(int port, unsigned char address, unsigned short* value, int base,
                                        const char* telephone, int tcpPort, const char* ip);
/** Output mode (B+32, 1 register): the low 16 bits of value. */
ZORV_API int Zorv_KV9TM_EscribirConfModoOut(int port, unsigned char address, int value, int base, const char* telephone,
                                            int tcpPort, const char* ip);
/** Output state (B+50, 1 register, unsigned 16-bit): bit 0 the output, 1 on. */
ZORV_API int Zorv_KV9TM_LeerEstadoOut(int port, unsigned char address, unsigned short* value, int base,
                                      const char* telephone, int tcpPort, const char* ip);
/** Output state (B+50, 1 register): the low 16 bits of value. */
ZORV_API int Zorv_KV9TM_EscribirEstadoOut(int port, unsigned char address, int value, int base, const char* telephone,
                                          int tcpPort, const char* ip);
/** Serial number (B+200, 5 registers, 10 characters) into text, at least 11
 * bytes: at most 10 characters, up to the first zero byte, always ended by
 * a zero. */
ZORV_API int Zorv_KV9TM_LeerNumSerie(int port, unsigned char address, char* text, int base, const char* telephone,
                                     int tcpPort, const char* ip);
/** Software version (B+206, 3 registers, 6 characters) into text, at least 7
 * bytes: at most 6 characters, up to the first zero byte, always ended by a
 * zero. */
ZORV_API int Zorv_KV9TM_LeerVerSoftware(int port, unsigned char address, char* text, int base, const char* telephone,
                                        int tcpPort, const char* ip);
/** Identity, the instrument's Modbus address (B+205, 1 register, unsigned
 * 16-bit). */
ZORV_API int Zorv_KV9TM_LeerIdentidad(int port, unsigned char address, unsigned short* value, int base,
                                      const char* telephone, int tcpPort, const char* ip);
/** Identity (B+205, 1 register): the low 16 bits of value. */
ZORV_API int Zorv_KV9TM_EscribirIden(int port, unsigned char address, int value, int base, const char* telephone,
                                     int tcpPort, const char* ip);
/** Base address B (register 0, absolute, 1 register), zero-extended into
 * base. No base argument: register 0 is always at address 0. */
ZORV_API int Zorv_KV9TM_LeerDirBase(int port, unsigned char address, int* base, const char* telephone, int tcpPort,
                                    const char* ip);
/** Base address (register 0, absolute, 1 register): the low 16 bits of base. */
ZORV_API int Zorv_KV9TM_EscribirDirBase(int port, unsigned char address, int base, const char* telephone, int tcpPort,
                                        const char* ip);

ZORV_END_DECLS

#endif /* ZORV_KV9TM_H */

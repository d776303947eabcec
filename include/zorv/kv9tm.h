/// \file
/// KV9TM register map: one function per register group and direction. Each
/// returns 1 when every transaction succeeded, else -1 with outputs untouched.
/// base -1 looks the base address up (register 0) first.
#ifndef ZORV_KV9TM_H
#define ZORV_KV9TM_H

#include "zorv/export.h"

// Every function below takes port and address first and ends with telephone, tcpPort and ip.
// Zorv_KV9TM_LeerDatosInstantaneos fills three floats in values.
ZORV_BEGIN_DECLS

ZORV_API int Zorv_KV9TM_LeerDatosInstantaneos(int port, unsigned char address, float values[3], int base,
                                              const char* telephone, int tcpPort, const char* ip);
// Fills four doubles in counters with one call, so the array must have room for all four.
ZORV_API int Zorv_KV9TM_LeerEnergias_Tiempos(int port, unsigned char address, double counters[4], int base,
                                             const char* telephone, int tcpPort, const char* ip);
// Takes the four ints of counters as const: the caller's array is only read, never changed.
ZORV_API int Zorv_KV9TM_BorrarContadoresEnergia(int port, unsigned char address, const int counters[4], int base,
                                                const char* telephone, int tcpPort, const char* ip);
// Reads three floats in one call, while the two scale writes below set the voltage and the current
// scale one at a time.
ZORV_API int Zorv_KV9TM_LeerEscalas(int port, unsigned char address, float scales[3], int base, const char* telephone,
                                    int tcpPort, const char* ip);
// Reads the energy reference through a single float pointer; the write below takes the value
// itself.
ZORV_API int Zorv_KV9TM_LeerRefEnergia(int port, unsigned char address, float* value, int base, const char* telephone,
                                       int tcpPort, const char* ip);
ZORV_API int Zorv_KV9TM_EscribirEscalaTension(int port, unsigned char address, float value, int base,
                                              const char* telephone, int tcpPort, const char* ip);
ZORV_API int Zorv_KV9TM_EscribirEscalaCorriente(int port, unsigned char address, float value, int base,
                                                const char* telephone, int tcpPort, const char* ip);
ZORV_API int Zorv_KV9TM_EscribirRefEnergia(int port, unsigned char address, float value, int base,
                                           const char* telephone, int tcpPort, const char* ip);
// Reads the alarm reference into one float; Zorv_KV9TM_EscribirRefAlarma below writes it back by
// value.
ZORV_API int Zorv_KV9TM_LeerRefAlarma(int port, unsigned char address, float* value, int base, const char* telephone,
                                      int tcpPort, const char* ip);
ZORV_API int Zorv_KV9TM_EscribirRefAlarma(int port, unsigned char address, float value, int base, const char* telephone,
                                          int tcpPort, const char* ip);
// The configuration reads deliver an unsigned short, while the matching writes take an int.
ZORV_API int Zorv_KV9TM_LeerConfAlarma(int port, unsigned char address, unsigned short* value, int base,
                                       const char* telephone, int tcpPort, const char* ip);
ZORV_API int Zorv_KV9TM_EscribirConfAlarma(int port, unsigned char address, int value, int base, const char* telephone,
                                           int tcpPort, const char* ip);
ZORV_API int Zorv_KV9TM_LeerConfModoOut(int port, unsigned char address, unsigned short* value, int base,
                                        const char* telephone, int tcpPort, const char* ip);
ZORV_API int Zorv_KV9TM_EscribirConfModoOut(int port, unsigned char address, int value, int base, const char* telephone,
                                            int tcpPort, const char* ip);
// Reads the output state as an unsigned short; Zorv_KV9TM_EscribirEstadoOut takes an int.
ZORV_API int Zorv_KV9TM_LeerEstadoOut(int port, unsigned char address, unsigned short* value, int base,
                                      const char* telephone, int tcpPort, const char* ip);
ZORV_API int Zorv_KV9TM_EscribirEstadoOut(int port, unsigned char address, int value, int base, const char* telephone,
                                          int tcpPort, const char* ip);
ZORV_API int Zorv_KV9TM_LeerNumSerie(int port, unsigned char address, char* text, int base, const char* telephone,
                                     int tcpPort,
                                     const char* ip);  ///< at least 11 bytes
ZORV_API int Zorv_KV9TM_LeerVerSoftware(int port, unsigned char address, char* text, int base, const char* telephone,
                                        int tcpPort, const char* ip);  ///< at least 7 bytes
// Reads the identity as an unsigned short; Zorv_KV9TM_EscribirIden below takes an int.
ZORV_API int Zorv_KV9TM_LeerIdentidad(int port, unsigned char address, unsigned short* value, int base,
                                      const char* telephone, int tcpPort, const char* ip);
ZORV_API int Zorv_KV9TM_EscribirIden(int port, unsigned char address, int value, int base, const char* telephone,
                                     int tcpPort, const char* ip);
// Has no base argument of its own: it delivers through base the address that the other functions
// look up when given base -1.
ZORV_API int Zorv_KV9TM_LeerDirBase(int port, unsigned char address, int* base, const char* telephone, int tcpPort,
                                    const char* ip);
// Writes the base address, and so takes no base to look up first.
ZORV_API int Zorv_KV9TM_EscribirDirBase(int port, unsigned char address, int base, const char* telephone, int tcpPort,
                                        const char* ip);

// Closes the group of declarations opened by ZORV_BEGIN_DECLS.
ZORV_END_DECLS

#endif /* ZORV_KV9TM_H */

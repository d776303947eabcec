/** \file
 * PQX7 three-phase analyser: its register functions. Each is one or a few
 * Modbus transactions; arguments are the port (as for Zorv_Transmitir_Modbus),
 * the instrument address, the function's own arguments, and the telephone,
 * TCP port and IP address that the engine takes.
 *
 * Results: 1 when every transaction succeeded, -1 as soon as one failed (a
 * reply with the wrong byte count for the registers asked counts as failed).
 * The outputs are then untouched, or filled as far as the transactions that
 * succeeded reach. Arrays have the sizes given; nothing is written past them.
 *
 * 32-bit values travel high-order register first, each register high byte
 * first: 230.0 is 43 66 00 00. */
#ifndef ZORV_PQX7_H
#define ZORV_PQX7_H

#include "zorv/export.h"

/* ZORV_BEGIN_DECLS pairs with ZORV_END_DECLS at the foot of the file. Both come from
   zorv/export.h, as does ZORV_API, and every declaration added here belongs between the two. */
ZORV_BEGIN_DECLS

enum {
    /* Thirty singles, so the block read covers 60 registers and 120 data bytes, and 6 + 60 - 1 =
       65 is the last input register. The count matches the names V1 through IMEDIA and fixes each
       name's index k for the single readers: V1 is k = 0 at input 6, IMEDIA is k = 29 at input 64. */
    ZORV_PQX7_INSTANTANEOS = 30,
    /* 412 = 70 x 5 + 62. The sixth block (b = 5) fills elements 350 to 411, so the array ends at
       the last line written. The untouched tail the earlier blocks leave would, for b = 5, be 412
       to 419, which is past the array. Each block's 62 singles are 124 registers. */
    ZORV_PQX7_FFT = 412,
    /* 124 registers are 248 bytes, so a 248-byte buffer holds the longest record
       LecturaHistoricosDM1 accepts. A recordLength of 0 or 125 is refused with -1 before anything
       goes out. */
    ZORV_PQX7_REGISTRO_DM1_MAX = 124 /* registers of a DM1 record that one reply (256 bytes) carries */
};

/* ---- Measurements -------------------------------------------------------------------------------- */

/** V1, V2, V3, V12, V23, V31, IL1, IL2, IL3, IFN, P1 to P123, Q1 to Q123, S1 to
 * S123, PF1, PF2, PF3, PF, FR, VFMEDIA, VLMEDIA, IMEDIA (input 6 to 65). */
ZORV_API int Zorv_PQX7_LeerDatosInstantaneos(int port, unsigned char address, float values[ZORV_PQX7_INSTANTANEOS],
                                             const char* telephone, int tcpPort, const char* ip);
/** One of those values each (input 6 + 2k). */
ZORV_API int Zorv_PQX7_Leer_V1(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 1, so input 8 and 9, the same single as values[1] of LeerDatosInstantaneos. Each single
   reader is one two-register transaction. Reading several names this way costs one round trip
   each, against one for the whole block. */
ZORV_API int Zorv_PQX7_Leer_V2(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 2: input 10 and 11, values[2] of the block read. */
ZORV_API int Zorv_PQX7_Leer_V3(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 3: input 12 and 13, values[3]. */
ZORV_API int Zorv_PQX7_Leer_V12(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                const char* ip);
/* k = 4: input 14 and 15, values[4]. */
ZORV_API int Zorv_PQX7_Leer_V23(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                const char* ip);
/* k = 5: input 16 and 17, values[5], the last of the six names that open the block. */
ZORV_API int Zorv_PQX7_Leer_V31(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                const char* ip);
/* k = 6: input 18 and 19, values[6]. */
ZORV_API int Zorv_PQX7_Leer_IL1(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                const char* ip);
/* k = 7: input 20 and 21, values[7]. */
ZORV_API int Zorv_PQX7_Leer_IL2(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                const char* ip);
/* k = 8: input 22 and 23, values[8]. */
ZORV_API int Zorv_PQX7_Leer_IL3(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                const char* ip);
/* k = 9: input 24 and 25, values[9]. */
ZORV_API int Zorv_PQX7_Leer_IFN(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                const char* ip);
/* k = 10: input 26 and 27, values[10]. The same single is also element 0 of Leer_Virtual. */
ZORV_API int Zorv_PQX7_Leer_P1(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 11: input 28 and 29, values[11]. */
ZORV_API int Zorv_PQX7_Leer_P2(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 12: input 30 and 31, values[12]. */
ZORV_API int Zorv_PQX7_Leer_P3(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 13: input 32 and 33, values[13]. */
ZORV_API int Zorv_PQX7_Leer_P123(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                 const char* ip);
/* k = 14: input 34 and 35, values[14], and element 1 of Leer_Virtual. */
ZORV_API int Zorv_PQX7_Leer_Q1(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 15: input 36 and 37, values[15]. */
ZORV_API int Zorv_PQX7_Leer_Q2(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 16: input 38 and 39, values[16]. */
ZORV_API int Zorv_PQX7_Leer_Q3(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 17: input 40 and 41, values[17]. */
ZORV_API int Zorv_PQX7_Leer_Q123(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                 const char* ip);
/* k = 18: input 42 and 43, values[18], and element 2 of Leer_Virtual. */
ZORV_API int Zorv_PQX7_Leer_S1(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 19: input 44 and 45, values[19]. */
ZORV_API int Zorv_PQX7_Leer_S2(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 20: input 46 and 47, values[20]. */
ZORV_API int Zorv_PQX7_Leer_S3(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 21: input 48 and 49, values[21]. */
ZORV_API int Zorv_PQX7_Leer_S123(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                 const char* ip);
/* k = 22: input 50 and 51, values[22], and element 3 of Leer_Virtual. */
ZORV_API int Zorv_PQX7_Leer_PF1(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                const char* ip);
/* k = 23: input 52 and 53, values[23]. */
ZORV_API int Zorv_PQX7_Leer_PF2(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                const char* ip);
/* k = 24: input 54 and 55, values[24]. */
ZORV_API int Zorv_PQX7_Leer_PF3(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                const char* ip);
/* k = 25: input 56 and 57, values[25]. */
ZORV_API int Zorv_PQX7_Leer_PF(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 26: input 58 and 59, values[26]. By the byte order at the top, a reading of 50.0 arrives as
   42 48 00 00. */
ZORV_API int Zorv_PQX7_Leer_FR(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                               const char* ip);
/* k = 27: input 60 and 61, values[27]. */
ZORV_API int Zorv_PQX7_Leer_VFMEDIA(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                    const char* ip);
/* k = 28: input 62 and 63, values[28]. */
ZORV_API int Zorv_PQX7_Leer_VLMEDIA(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                    const char* ip);
/* k = 29: input 64 and 65, values[29], the last single of the block. Input 66, the first of
   Leer_Virtual's own four values, follows directly. */
ZORV_API int Zorv_PQX7_Leer_IMEDIA(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                   const char* ip);
/** Total harmonic distortion, in percent (input 528 to 533, hundredths). */
ZORV_API int Zorv_PQX7_Leer_THDV1(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                  const char* ip);
/* The range 528 to 533 is six registers for the six THD names, one register per value. Under the
   hundredths scale, a register holding 1234 comes back as 12.34. */
ZORV_API int Zorv_PQX7_Leer_THDV2(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                  const char* ip);
/* Same scale as the other THD readers: a raw 87 reads as 0.87 percent. */
ZORV_API int Zorv_PQX7_Leer_THDV3(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                  const char* ip);
/* One register, scaled by a hundredth like the voltage-side THD readers above it. */
ZORV_API int Zorv_PQX7_Leer_THDIL1(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                   const char* ip);
/* One register in hundredths: raw 0 reads as 0.0, raw 10000 as 100.0. */
ZORV_API int Zorv_PQX7_Leer_THDIL2(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                   const char* ip);
/* The last of the six registers in 528 to 533, scaled like the rest. */
ZORV_API int Zorv_PQX7_Leer_THDIL3(int port, unsigned char address, float* value, const char* telephone, int tcpPort,
                                   const char* ip);
/* Eighteen floats, three times the number of single THD readers. On -1, some elements may hold new
   values and others their old contents. */
ZORV_API int Zorv_PQX7_LeerHarmonicosTHD(int port, unsigned char address, float values[18], const char* telephone,
                                         int tcpPort, const char* ip);
/** P1, Q1, S1, PF1, then the four values at input 66, 68, 70 and 72. */
ZORV_API int Zorv_PQX7_Leer_Virtual(int port, unsigned char address, float values[8], const char* telephone,
                                    int tcpPort, const char* ip);
/** Elements 9, 10, 20 and 21 are the counters' signed 32-bit integers, the
 * others singles. */
ZORV_API int Zorv_PQX7_LeerEnergias_Tiempos(int port, unsigned char address, double values[22], const char* telephone,
                                            int tcpPort, const char* ip);
/** Raw 32-bit values: the instrument's bits, unchanged, in 4-byte elements. */
ZORV_API int Zorv_PQX7_LeerContadoresTarifas(int port, unsigned char address, float values[34], const char* telephone,
                                             int tcpPort, const char* ip);
/* The raw rule is given for LeerContadoresTarifas just above. To use one of its elements, copy its
   4 bytes into a 32-bit integer with memcpy. Assigning the float to an integer instead converts
   whatever number those bits happen to spell as a float. */
ZORV_API int Zorv_PQX7_LeerCostesTarifas(int port, unsigned char address, float values[34], const char* telephone,
                                         int tcpPort, const char* ip);
/* Takes a 34-element array, the same size as the counter and cost readers above it. */
ZORV_API int Zorv_PQX7_LeerEmisionesCO2Tarifas(int port, unsigned char address, float values[34], const char* telephone,
                                               int tcpPort, const char* ip);
/** Hundredths. */
ZORV_API int Zorv_PQX7_LeerConfigCostesTarifas(int port, unsigned char address, float values[32], const char* telephone,
                                               int tcpPort, const char* ip);
/* Same 32-element size as the costs configuration above. For that one the hundredths scale turns a
   raw 1575 into 15.75. */
ZORV_API int Zorv_PQX7_LeerConfigEmisionesCO2Tarifas(int port, unsigned char address, float values[32],
                                                     const char* telephone, int tcpPort, const char* ip);
/* Fifteen floats. After -1, treat the array as mixed, since the transactions that succeeded may
   already have overwritten their part. */
ZORV_API int Zorv_PQX7_LeerCalidad(int port, unsigned char address, float values[15], const char* telephone,
                                   int tcpPort, const char* ip);
/* 54 floats, 216 bytes. If the reader needs more than one transaction, a failure in a later one
   leaves the earlier elements already changed. */
ZORV_API int Zorv_PQX7_LeerMaxMin(int port, unsigned char address, float values[54], const char* telephone, int tcpPort,
                                  const char* ip);
/* 22 floats, filled under the same partial-fill rule as the other multi-value readers. */
ZORV_API int Zorv_PQX7_LeerMaximaDemanda(int port, unsigned char address, float values[22], const char* telephone,
                                         int tcpPort, const char* ip);
/* Four signed 16-bit elements, not floats. A register bit pattern of FFFF would show as -1, so
   cast to unsigned short when values above 32767 can occur. */
ZORV_API int Zorv_PQX7_LeerConfigMaximaDemanda(int port, unsigned char address, short values[4], const char* telephone,
                                               int tcpPort, const char* ip);
/** Six blocks of 62 lines: block b fills elements 70b to 70b + 61; elements
 * 70b + 62 to 70b + 69 are left as they are. */
ZORV_API int Zorv_PQX7_LeerFFT(int port, unsigned char address, float values[ZORV_PQX7_FFT], const char* telephone,
                               int tcpPort, const char* ip);
/* Two signed 16-bit elements, read with the same sign caveat as the maximum-demand configuration
   above. */
ZORV_API int Zorv_PQX7_LeerModulosConectados(int port, unsigned char address, short values[2], const char* telephone,
                                             int tcpPort, const char* ip);
/* 80 bytes, the contents of 40 registers. */
ZORV_API int Zorv_PQX7_LeerVersionesFirmware(int port, unsigned char address, unsigned char data[80],
                                             const char* telephone, int tcpPort, const char* ip);

/* ---- Configuration and commands ------------------------------------------------------------------ */

ZORV_API int Zorv_PQX7_LeerConfiguracionBasica(int port, unsigned char address, unsigned char data[44],
                                               const char* telephone, int tcpPort, const char* ip);
/* Two bytes, the contents of a single register. */
ZORV_API int Zorv_PQX7_LeerPasswordUsuario(int port, unsigned char address, unsigned char data[2],
                                           const char* telephone, int tcpPort, const char* ip);
/** Writers take the registers' contents, high byte first. */
ZORV_API int Zorv_PQX7_EscribirConfigPLCBR(int port, unsigned char address, const unsigned char data[6],
                                           const char* telephone, int tcpPort, const char* ip);
/* 4 bytes, two registers, data[0] and data[1] forming the first. Writing the register value 0x0102
   there means data[0] = 01 and data[1] = 02. */
ZORV_API int Zorv_PQX7_EscribirConfigIdBaudPar(int port, unsigned char address, const unsigned char data[4],
                                               const char* telephone, int tcpPort, const char* ip);
/* One register: to write the value 3, pass 00 03. */
ZORV_API int Zorv_PQX7_EscribirConfigWiring(int port, unsigned char address, const unsigned char data[2],
                                            const char* telephone, int tcpPort, const char* ip);
/* 12 bytes, six registers in order, each high byte at the even index. */
ZORV_API int Zorv_PQX7_EscribirConfigEscalas(int port, unsigned char address, const unsigned char data[12],
                                             const char* telephone, int tcpPort, const char* ip);
/* 12 bytes, six registers, laid out the same way as the scales writer above. */
ZORV_API int Zorv_PQX7_EscribirConfigVarAux(int port, unsigned char address, const unsigned char data[12],
                                            const char* telephone, int tcpPort, const char* ip);
/* 6 bytes, three registers, each sent high byte then low byte: a register value of 300 goes as 01
   2C. */
ZORV_API int Zorv_PQX7_EscribirFechaHora(int port, unsigned char address, const unsigned char data[6],
                                         const char* telephone, int tcpPort, const char* ip);
/** Sends nothing and returns 1. */
ZORV_API int Zorv_PQX7_EscribirConfiguracionBasica(int port, unsigned char address, const unsigned char* data,
                                                   const char* telephone, int tcpPort, const char* ip);
/** Input 2252 (36 bytes at 0), then the output states of 1287 (2 bytes at 36). */
ZORV_API int Zorv_PQX7_LeerConfigRelesPQX7(int port, unsigned char address, unsigned char data[38],
                                           const char* telephone, int tcpPort, const char* ip);
/* One register, two bytes, high byte first. */
ZORV_API int Zorv_PQX7_EscribirModoDO1(int port, unsigned char address, const unsigned char data[2],
                                       const char* telephone, int tcpPort, const char* ip);
/* One register, laid out like the DO1 mode writer above. */
ZORV_API int Zorv_PQX7_EscribirModoDO2(int port, unsigned char address, const unsigned char data[2],
                                       const char* telephone, int tcpPort, const char* ip);
/** Coil on (FF00H) when the low byte of state is not 0, else off. */
ZORV_API int Zorv_PQX7_Cambia_Estado_DO1(int port, unsigned char address, int state, const char* telephone, int tcpPort,
                                         const char* ip);
/* Under the DO1 rule above, state 256 has a low byte of 0 and switches the coil off, while 1 and
   257 switch it on. A nonzero int is therefore not enough to mean on. */
ZORV_API int Zorv_PQX7_Cambia_Estado_DO2(int port, unsigned char address, int state, const char* telephone, int tcpPort,
                                         const char* ip);
/** Function 14 clear commands; value goes into the command's value field. */
ZORV_API int Zorv_PQX7_BorrarContadoresEnergia(int port, unsigned char address, int value, const char* telephone,
                                               int tcpPort, const char* ip);
/* A single function 14 command carrying value, of the same shape as the energy-counter clear
   above. */
ZORV_API int Zorv_PQX7_BorrarMaxDemanda(int port, unsigned char address, int value, const char* telephone, int tcpPort,
                                        const char* ip);
/* Function 14 clear with value in its value field, as for the two clears above. */
ZORV_API int Zorv_PQX7_BorrarMaxMin(int port, unsigned char address, int value, const char* telephone, int tcpPort,
                                    const char* ip);
/* Another function 14 clear, one transaction. The result is 1 or -1 like every other call here. */
ZORV_API int Zorv_PQX7_BorrarContadoresPulsos(int port, unsigned char address, int value, const char* telephone,
                                              int tcpPort, const char* ip);
/* One function 14 transaction, the same shape as the other clear commands. */
ZORV_API int Zorv_PQX7_BorrarCuentaHoras(int port, unsigned char address, int value, const char* telephone, int tcpPort,
                                         const char* ip);
/* Same function 14 command shape as the other clears, aimed at the DM1 records. */
ZORV_API int Zorv_PQX7_DM1BorrarRegistros(int port, unsigned char address, int value, const char* telephone,
                                          int tcpPort, const char* ip);

/* ---- Expansion modules in slots X1 to X4 --------------------------------------------------------- */

ZORV_API int Zorv_PQX7_LeerModuloDM2_X1(int port, unsigned char address, unsigned char data[4], const char* telephone,
                                        int tcpPort, const char* ip);
/* Slot n counts from 1 for X1 to 4 for X4. This reader returns 4 bytes, the same as the other
   three DM2 readers. */
ZORV_API int Zorv_PQX7_LeerModuloDM2_X2(int port, unsigned char address, unsigned char data[4], const char* telephone,
                                        int tcpPort, const char* ip);
/* The X3 DM2 reader, 4 bytes. */
ZORV_API int Zorv_PQX7_LeerModuloDM2_X3(int port, unsigned char address, unsigned char data[4], const char* telephone,
                                        int tcpPort, const char* ip);
/* The X4 DM2 reader, 4 bytes. */
ZORV_API int Zorv_PQX7_LeerModuloDM2_X4(int port, unsigned char address, unsigned char data[4], const char* telephone,
                                        int tcpPort, const char* ip);
/* 4 bytes, two registers' contents. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM3_X1(int port, unsigned char address, unsigned char data[4],
                                              const char* telephone, int tcpPort, const char* ip);
/* 4 bytes, the DM3 layout as in X1. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM3_X2(int port, unsigned char address, unsigned char data[4],
                                              const char* telephone, int tcpPort, const char* ip);
/* 4 bytes from slot X3. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM3_X3(int port, unsigned char address, unsigned char data[4],
                                              const char* telephone, int tcpPort, const char* ip);
/* 4 bytes from slot X4. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM3_X4(int port, unsigned char address, unsigned char data[4],
                                              const char* telephone, int tcpPort, const char* ip);
/* 6 bytes, three registers' contents. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM4_X1(int port, unsigned char address, unsigned char data[6],
                                              const char* telephone, int tcpPort, const char* ip);
/* 6 bytes from slot X2. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM4_X2(int port, unsigned char address, unsigned char data[6],
                                              const char* telephone, int tcpPort, const char* ip);
/* 6 bytes from slot X3. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM4_X3(int port, unsigned char address, unsigned char data[6],
                                              const char* telephone, int tcpPort, const char* ip);
/* 6 bytes from slot X4. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM4_X4(int port, unsigned char address, unsigned char data[6],
                                              const char* telephone, int tcpPort, const char* ip);
/* The writer takes 2 bytes, one register, against 6 bytes returned by the DM4 reader. Writing back
   a read buffer as a whole does not fit. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM4_X1(int port, unsigned char address, const unsigned char data[2],
                                                  const char* telephone, int tcpPort, const char* ip);
/* One register, high byte first, for slot X2. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM4_X2(int port, unsigned char address, const unsigned char data[2],
                                                  const char* telephone, int tcpPort, const char* ip);
/* One register for slot X3. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM4_X3(int port, unsigned char address, const unsigned char data[2],
                                                  const char* telephone, int tcpPort, const char* ip);
/* One register for slot X4. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM4_X4(int port, unsigned char address, const unsigned char data[2],
                                                  const char* telephone, int tcpPort, const char* ip);
/* 36 bytes, eighteen registers' contents. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM5_X1(int port, unsigned char address, unsigned char data[36],
                                              const char* telephone, int tcpPort, const char* ip);
/* 36 bytes from slot X2. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM5_X2(int port, unsigned char address, unsigned char data[36],
                                              const char* telephone, int tcpPort, const char* ip);
/* 36 bytes from slot X3. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM5_X3(int port, unsigned char address, unsigned char data[36],
                                              const char* telephone, int tcpPort, const char* ip);
/* 36 bytes from slot X4. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM5_X4(int port, unsigned char address, unsigned char data[36],
                                              const char* telephone, int tcpPort, const char* ip);
/* 32 bytes, sixteen registers. That is 4 bytes fewer than the DM5 reader returns, so a read buffer
   cannot be passed back unchanged. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM5_X1(int port, unsigned char address, const unsigned char data[32],
                                                  const char* telephone, int tcpPort, const char* ip);
/* 32 bytes for slot X2. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM5_X2(int port, unsigned char address, const unsigned char data[32],
                                                  const char* telephone, int tcpPort, const char* ip);
/* 32 bytes for slot X3. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM5_X3(int port, unsigned char address, const unsigned char data[32],
                                                  const char* telephone, int tcpPort, const char* ip);
/* 32 bytes for slot X4. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM5_X4(int port, unsigned char address, const unsigned char data[32],
                                                  const char* telephone, int tcpPort, const char* ip);
/** Bytes 0 and 1: inputs 1 and 2 of the slot (1 or 0). */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM6_DI_X1(int port, unsigned char address, unsigned char data[12],
                                                 const char* telephone, int tcpPort, const char* ip);
/* 12 bytes. Bytes 0 and 1 hold the slot's two input states as 1 or 0, whatever bit the instrument
   uses. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM6_DI_X2(int port, unsigned char address, unsigned char data[12],
                                                 const char* telephone, int tcpPort, const char* ip);
/* The X3 reader, laid out like X1. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM6_DI_X3(int port, unsigned char address, unsigned char data[12],
                                                 const char* telephone, int tcpPort, const char* ip);
/* The X4 reader, laid out like X1. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM6_DI_X4(int port, unsigned char address, unsigned char data[12],
                                                 const char* telephone, int tcpPort, const char* ip);
/** Bytes 36 and 37: outputs 1 and 2 of the slot (1 or 0). */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM6_DO_X1(int port, unsigned char address, unsigned char data[38],
                                                 const char* telephone, int tcpPort, const char* ip);
/* 38 bytes with the two output states at 36 and 37, as for X1. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM6_DO_X2(int port, unsigned char address, unsigned char data[38],
                                                 const char* telephone, int tcpPort, const char* ip);
/* The X3 reader, same 38-byte layout. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM6_DO_X3(int port, unsigned char address, unsigned char data[38],
                                                 const char* telephone, int tcpPort, const char* ip);
/* The X4 reader, same 38-byte layout. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM6_DO_X4(int port, unsigned char address, unsigned char data[38],
                                                 const char* telephone, int tcpPort, const char* ip);
/** Bytes 0 and 1 to 2236 + 2(n-1), a pause of 1.0 s, bytes 2 to 37 to
 * 2270 + 18(n-1). */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM6_X1(int port, unsigned char address, const unsigned char data[38],
                                                  const char* telephone, int tcpPort, const char* ip);
/* n = 2: bytes 0 and 1 go to 2238, then bytes 2 to 37 go to 2288 through 2305. Those 36 bytes are
   18 registers, so the stride of 18 makes neighbouring slots' blocks abut: X1 ends at 2287. Each
   call takes at least the 1.0 s pause. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM6_X2(int port, unsigned char address, const unsigned char data[38],
                                                  const char* telephone, int tcpPort, const char* ip);
/* n = 3: first register 2240, then 2306 through 2323. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM6_X3(int port, unsigned char address, const unsigned char data[38],
                                                  const char* telephone, int tcpPort, const char* ip);
/* n = 4: first register 2242, then 2324 through 2341. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM6_X4(int port, unsigned char address, const unsigned char data[38],
                                                  const char* telephone, int tcpPort, const char* ip);
/** Bytes 0 to 3: the slot's four inputs (1 or 0). */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM7_X1(int port, unsigned char address, unsigned char data[24],
                                              const char* telephone, int tcpPort, const char* ip);
/* 24 bytes with the four input states at 0 to 3. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM7_X2(int port, unsigned char address, unsigned char data[24],
                                              const char* telephone, int tcpPort, const char* ip);
/* The X3 reader, 24 bytes. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM7_X3(int port, unsigned char address, unsigned char data[24],
                                              const char* telephone, int tcpPort, const char* ip);
/* The X4 reader, 24 bytes. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM7_X4(int port, unsigned char address, unsigned char data[24],
                                              const char* telephone, int tcpPort, const char* ip);
/* 4 bytes, two registers, high byte first. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM7_X1(int port, unsigned char address, const unsigned char data[4],
                                                  const char* telephone, int tcpPort, const char* ip);
/* Two registers for slot X2. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM7_X2(int port, unsigned char address, const unsigned char data[4],
                                                  const char* telephone, int tcpPort, const char* ip);
/* Two registers for slot X3. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM7_X3(int port, unsigned char address, const unsigned char data[4],
                                                  const char* telephone, int tcpPort, const char* ip);
/* Two registers for slot X4. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM7_X4(int port, unsigned char address, const unsigned char data[4],
                                                  const char* telephone, int tcpPort, const char* ip);
/* 36 bytes, eighteen registers. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM8_X1(int port, unsigned char address, const unsigned char data[36],
                                                  const char* telephone, int tcpPort, const char* ip);
/* 36 bytes for slot X2. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM8_X2(int port, unsigned char address, const unsigned char data[36],
                                                  const char* telephone, int tcpPort, const char* ip);
/* 36 bytes for slot X3. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM8_X3(int port, unsigned char address, const unsigned char data[36],
                                                  const char* telephone, int tcpPort, const char* ip);
/* 36 bytes for slot X4. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM8_X4(int port, unsigned char address, const unsigned char data[36],
                                                  const char* telephone, int tcpPort, const char* ip);
/** Byte 0: the slot's first input (1 or 0); byte 1: the high byte of
 * holding 2236 + 2(n-1). */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM9_X1(int port, unsigned char address, unsigned char data[2],
                                              const char* telephone, int tcpPort, const char* ip);
/* n = 2: byte 1 comes from holding 2238. That is the same register the DM6 writer sets first for
   slot X2. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM9_X2(int port, unsigned char address, unsigned char data[2],
                                              const char* telephone, int tcpPort, const char* ip);
/* n = 3: byte 1 from holding 2240. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM9_X3(int port, unsigned char address, unsigned char data[2],
                                              const char* telephone, int tcpPort, const char* ip);
/* n = 4: byte 1 from holding 2242. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM9_X4(int port, unsigned char address, unsigned char data[2],
                                              const char* telephone, int tcpPort, const char* ip);
/* 2 bytes, one register. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM9_X1(int port, unsigned char address, const unsigned char data[2],
                                                  const char* telephone, int tcpPort, const char* ip);
/* One register for slot X2. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM9_X2(int port, unsigned char address, const unsigned char data[2],
                                                  const char* telephone, int tcpPort, const char* ip);
/* One register for slot X3. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM9_X3(int port, unsigned char address, const unsigned char data[2],
                                                  const char* telephone, int tcpPort, const char* ip);
/* One register for slot X4. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM9_X4(int port, unsigned char address, const unsigned char data[2],
                                                  const char* telephone, int tcpPort, const char* ip);
/** Coils 2n and 2n + 1 of slot n. */
ZORV_API int Zorv_PQX7_Cambia_Estado_DO1_X1(int port, unsigned char address, int state, const char* telephone,
                                            int tcpPort, const char* ip);
/* Slot X2 uses coils 4 and 5. */
ZORV_API int Zorv_PQX7_Cambia_Estado_DO1_X2(int port, unsigned char address, int state, const char* telephone,
                                            int tcpPort, const char* ip);
/* Slot X3 uses coils 6 and 7. */
ZORV_API int Zorv_PQX7_Cambia_Estado_DO1_X3(int port, unsigned char address, int state, const char* telephone,
                                            int tcpPort, const char* ip);
/* Slot X4 uses coils 8 and 9. Across the four slots, the pairs cover coils 2 to 9 without overlap. */
ZORV_API int Zorv_PQX7_Cambia_Estado_DO1_X4(int port, unsigned char address, int state, const char* telephone,
                                            int tcpPort, const char* ip);
/* Slot X1 uses coils 2 and 3, the pair shared with the DO1 call for X1. */
ZORV_API int Zorv_PQX7_Cambia_Estado_DO2_X1(int port, unsigned char address, int state, const char* telephone,
                                            int tcpPort, const char* ip);
/* Slot X2, coils 4 and 5. */
ZORV_API int Zorv_PQX7_Cambia_Estado_DO2_X2(int port, unsigned char address, int state, const char* telephone,
                                            int tcpPort, const char* ip);
/* Slot X3, coils 6 and 7. */
ZORV_API int Zorv_PQX7_Cambia_Estado_DO2_X3(int port, unsigned char address, int state, const char* telephone,
                                            int tcpPort, const char* ip);
/* Slot X4, coils 8 and 9. */
ZORV_API int Zorv_PQX7_Cambia_Estado_DO2_X4(int port, unsigned char address, int state, const char* telephone,
                                            int tcpPort, const char* ip);

/* ---- Expansion modules without slots ------------------------------------------------------------- */

ZORV_API int Zorv_PQX7_LeerConfigModuloDM1(int port, unsigned char address, unsigned char data[10],
                                           const char* telephone, int tcpPort, const char* ip);
/** Function 20: 2 x recordLength bytes of the record into buffer (recordLength
 * 1 to ZORV_PQX7_REGISTRO_DM1_MAX). Returns 1 or the engine's negative code;
 * a length outside that range gives -1 and sends nothing. */
ZORV_API int Zorv_PQX7_LecturaHistoricosDM1(int port, unsigned char address, unsigned char* buffer, int fileNumber,
                                            int recordNumber, int recordLength, const char* telephone, int tcpPort,
                                            const char* ip);
/* 2 bytes, one register's contents. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM10(int port, unsigned char address, unsigned char data[2],
                                            const char* telephone, int tcpPort, const char* ip);
/* 26 bytes, thirteen registers. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM11(int port, unsigned char address, unsigned char data[26],
                                            const char* telephone, int tcpPort, const char* ip);
/* 20 bytes, ten registers, 6 fewer bytes than the DM11 reader returns. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM11(int port, unsigned char address, const unsigned char data[20],
                                                const char* telephone, int tcpPort, const char* ip);
/* 170 bytes, 85 registers, within the 125 that one standard Modbus read can return. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM12(int port, unsigned char address, unsigned char data[170],
                                            const char* telephone, int tcpPort, const char* ip);
/* 68 bytes, 34 registers. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM12_1(int port, unsigned char address, const unsigned char data[68],
                                                  const char* telephone, int tcpPort, const char* ip);
/* 96 bytes, 48 registers. Together with the first part that makes 164 bytes, not the 170 the DM12
   reader returns. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM12_2(int port, unsigned char address, const unsigned char data[96],
                                                  const char* telephone, int tcpPort, const char* ip);
/* 260 bytes are 130 registers, more than one standard Modbus read returns. The read therefore
   takes at least two transactions, and -1 can come with the first part already filled. */
ZORV_API int Zorv_PQX7_LeerConfigModuloDM13(int port, unsigned char address, unsigned char data[260],
                                            const char* telephone, int tcpPort, const char* ip);
/* 144 bytes, 72 registers. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM13_1(int port, unsigned char address, const unsigned char data[144],
                                                  const char* telephone, int tcpPort, const char* ip);
/* 116 bytes, 58 registers. With the first part that makes 260 bytes, the size the DM13 reader
   returns. */
ZORV_API int Zorv_PQX7_EscribirConfigModuloDM13_2(int port, unsigned char address, const unsigned char data[116],
                                                  const char* telephone, int tcpPort, const char* ip);

/* Closes the block opened by ZORV_BEGIN_DECLS. */
ZORV_END_DECLS

#endif /* ZORV_PQX7_H */

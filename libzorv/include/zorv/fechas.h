/** \file
 * Dates, texts and disk: conversions between calendar fields and calendar
 * time, a date check, trimming and right-aligning texts, character
 * replacement, a directory, the free space of a disk, and the four-byte
 * floating-point format of microcontrollers. None shows a message.
 *
 * Calendar fields: day 1..31, month 1..12, year in full (2008), hour 0..23,
 * minute 0..59, second 0..59, day of the week 0 (Sunday) .. 6. Calendar time
 * is a time_t in local time as mktime and localtime read it (TZ); whether
 * daylight saving applies is left to the platform for the date given. */
#ifndef ZORV_FECHAS_H
#define ZORV_FECHAS_H

#include "zorv/export.h"

#include <time.h>

ZORV_BEGIN_DECLS

/** Cuts the trailing spaces (code 32 only; tabs stay). The first character is
 * never looked at, so a text of spaces keeps one. */
ZORV_API void Zorv_GEN_recortar_texto(char* texto);

/** Trims the text, then puts spaces in front of it up to `ancho` characters; a
 * text as long as that or longer is left as it is (never cut). The buffer
 * must hold ancho + 1 bytes. */
ZORV_API void Zorv_GEN_agregar_espacios(char* texto, int ancho);

/** Every "." becomes ",". */
ZORV_API void Zorv_GEN_Cambia_Puntos_por_Comas(char* texto);

/** Every occurrence of caracter[0] in the text becomes a space; returns the
 * text's length (unchanged). */
ZORV_API int Zorv_GEN_Quitar_caracter_a_texto(const char* caracter, char* texto);

/** 0 when the six fields name a local date and time that exists (mktime
 * gives them back unchanged), -1 otherwise: 29-02-2007, 31-04, hour 24, and
 * the hour skipped when summer time starts. */
ZORV_API int Zorv_GEN_Fecha_Correcta(int dia, int mes, int anno, int hora, int minuto, int segundo);

/** The local calendar time of the six fields (an overflowing field carries
 * into the next); (time_t)-1 when it cannot be represented. */
ZORV_API void Zorv_GEN_fecha_a_time_t(int dia, int mes, int anno, int hora, int minuto, int segundo, time_t* tiempo);

/** The same conversion from the fields the pointers hold; afterwards they
 * hold the normalised fields (day 32 of January is day 1 of February) and
 * *dia_semana the day of the week. */
ZORV_API void Zorv_GEN_fecha_a_time_t_comprobando(int* dia, int* mes, int* anno, int* hora, int* minuto, int* segundo,
                                                  int* dia_semana, time_t* tiempo);

/** The local calendar fields of a calendar time; returns the day of the week
 * (also stored through dia_semana), or -1 with every field 0 when the time
 * cannot be converted. */
ZORV_API int Zorv_GEN_time_t_a_fecha(time_t tiempo, int* dia, int* mes, int* anno, int* hora, int* minuto, int* segundo,
                                     int* dia_semana);

/** Creates the one directory named (its parent must exist), mode 0777 less
 * the umask. 0 when created; otherwise the negated errno (-EEXIST when it
 * exists already, -ENOENT when the parent is missing). */
ZORV_API int Zorv_GEN_Crea_Directorio(const char* directorio);

/** Total and free space, in mebibytes with fractions, of the file system
 * holding the path `unidad`, and free as a percentage of total (0 when the
 * total is 0). A Windows drive text, a letter and ':' with whatever follows
 * ("C:", "D:\datos"), reads as "/", the root file system. Free space is what
 * an unprivileged user may still write. The three outputs are 0.0 first and
 * stay so on failure. Returns 0, or the negated errno. */
ZORV_API int Zorv_GEN_Espacio_Libre_HD(const char* unidad, double* total, double* libre, double* porcentaje);

/** Four bytes: sign count s (signed), mantissa low and high byte, exponent e
 * (signed): (-1)^s * (m / 65536) * 2^e. 00 00 80 01 is 1.0. */
ZORV_API double Zorv_GEN_convierte_float_micro(const unsigned char* bytes);

ZORV_END_DECLS

#endif /* ZORV_FECHAS_H */

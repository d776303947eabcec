/** \file
 * Password store: one access password per program, asked for in a modal
 * pop-up with masked fields. A caller goes on only when
 * Zorv_GEN_Verificar_Password returns 0.
 *
 * The password is kept in the settings store, HKEY_LOCAL_MACHINE
 * "SOFTWARE\<program title>" value "Main", as a salted Argon2id hash
 * (libsodium's crypto_pwhash_str form, "$argon2id$..."); a missing or empty
 * value means no password. A value still in the older digit form is
 * accepted and replaced by a hash at the first right check. Every wrong or
 * inconsistent entry shows the message of texts 21 and 214 and leaves the
 * store as it was.
 *
 * In libzorv-claves.so: link with `pkg-config --cflags --libs zorv-claves`.
 */
#ifndef ZORV_CLAVES_H
#define ZORV_CLAVES_H

#include "zorv/export.h"

ZORV_BEGIN_DECLS

/** The dialog panel: title text 211, 300 wide, the accept button (text 10,
 * top 70) and the exit button (text 5, top 25, the panel's close control),
 * both at left 200, 75 x 30. parent 0 makes a top-level panel. Returns the
 * panel, or a negative user-interface error. The buttons' identifiers are
 * kept for the operations below. */
ZORV_API int BuildPASSWORD(int parent);

/** 1 when a password is set, 0 otherwise. */
ZORV_API int Zorv_GEN_Existe_Password(void);

/** 0 when access is granted (right password, or none set); -1 when cancelled
 * or wrong. Enter in the field accepts. */
ZORV_API int Zorv_GEN_Verificar_Password(void);

/** 1 stored; 0 cancelled, or the two entries empty or different; -1 when a
 * password is already set (no dialog). */
ZORV_API int Zorv_GEN_Annadir_Password(void);

/** 1 changed; 0 when no password is set; -1 when cancelled or an entry is
 * wrong. */
ZORV_API int Zorv_GEN_Modificar_Password(void);

/** 1 removed (the value becomes ""); 0 when no password is set; -1 when
 * cancelled or wrong. */
ZORV_API int Zorv_GEN_Eliminar_Password(void);

ZORV_END_DECLS

#endif /* ZORV_CLAVES_H */

// The language dialogs and the loading and switching that tell the user what
// failed (declared in the public header); the catalogue without a user
// interface is i18n/catalogo.h.
#pragma once

#include "i18n/catalogo.h"
#include "zorv/idioma.h"

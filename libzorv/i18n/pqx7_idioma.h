// Language switching of the maker's other instrument (declared in the
// public header).
#pragma once

#include "zorv/idioma.h"

// The text table and the program title (declared in the public header).
#pragma once

#include "zorv/idioma.h"

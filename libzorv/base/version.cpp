// The version the library was built as, for a program to compare with the
// one it was compiled against.
#include "zorv/version.h"

const char* Zorv_Version(void) {
    return ZORV_VERSION_STRING;
}

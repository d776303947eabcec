/* show_text: prints texts of libzorv's language catalogue.
 *
 *   cc show_text.c $(pkg-config --cflags --libs zorv) -o show_text
 *   ./show_text 22 [SECTION]
 *
 * The library's messages (the error display, its pop-ups) take their texts
 * from the catalogue, language.ini. A program that keeps none beside its
 * executable gets the one installed with the library. This loads the stored
 * language, or catalogue section SECTION (2, English, when not given) when
 * none is stored, and prints text number N. */
#include <stdio.h>
#include <stdlib.h>

#include <zorv/zorv.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s TEXT-NUMBER [SECTION]\n", argv[0]);
        return 2;
    }
    const int number = atoi(argv[1]);
    const int section = argc > 2 ? atoi(argv[2]) : 2;
    if (Zorv_CargarIdiomaGuardado(section) == 0) {
        fprintf(stderr, "%s: no language catalogue found\n", argv[0]);
        return 1;
    }
    const char* text = Zorv_Texto(number);
    if (text[0] == '\0') {
        fprintf(stderr, "%s: the catalogue has no text %d\n", argv[0], number);
        return 1;
    }
    printf("%s\n", text);
    return 0;
}

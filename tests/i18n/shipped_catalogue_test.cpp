// The catalogue that ships with the program: every section loads whole, and
// every text that the code uses has a wording in every language (and in the
// built-in Russian table, where that reaches).
//
// "Used" is the list of named text numbers that the catalogue's generator
// writes beside it (code names a text only through those names, so a number
// outside the list cannot be used), plus the numbers of the shared numbering
// that the library relies on, listed below: dropping one of them from the
// generator's table must not go unnoticed because no code names it yet.
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "i18n/idioma.h"
#include "i18n/textos.h"
#include "tests/i18n/i18n_fixture.h"

namespace i18n_test {
namespace {

namespace fs = std::filesystem;

const std::set<int> kLibraryNumbers = {1,   2,   3,   5,   7,   8,   9,   10,  12,  13,  15,  17,  18,  21,  22,  23,
                                       24,  25,  27,  49,  58,  71,  73,  74,  77,  79,  80,  81,  86,  108, 123, 138,
                                       139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 163, 211, 212, 213, 214,
                                       224, 225, 226, 272, 273, 274, 275, 276, 280, 298, 300, 341, 367, 393, 406};

const char* const kLanguages[] = {"Español", "English", "Deutsch", "Português", "Italiano"};
constexpr int kLast = 455;
constexpr const char* kPlaceholder = "-";

std::set<int> used_numbers() {
    std::set<int> used = kLibraryNumbers;
    used.insert(kTextosEnUso.begin(), kTextosEnUso.end());
    return used;
}

class ShippedCatalogueTest : public I18nTest {
  protected:
    void SetUp() override {
        I18nTest::SetUp();
        i18n::set_program_dir_override((fs::path(KV9TM_SOURCE_DIR) / "resources").c_str());
    }
};

TEST_F(ShippedCatalogueTest, EverySectionLoadsWholeWithEveryUsedText) {
    const std::set<int> used = used_numbers();
    std::string list;
    for (int n : used)
        list += std::to_string(n) + " ";
    std::cout << "text numbers in use: " << list << "\n";

    int count = 0;
    Zorv_NumeroDeIdiomas(&count);
    ASSERT_EQ(count, 5);
    char names[ZORV_MAX_IDIOMAS * ZORV_TAM_NOMBRE_IDIOMA] = {};
    Zorv_ObtenerIdiomas(names);
    for (int k = 1; k <= 5; ++k) {
        const std::string language = kLanguages[k - 1];
        SCOPED_TRACE(language);
        EXPECT_EQ(std::string(names + (k - 1) * ZORV_TAM_NOMBRE_IDIOMA), language);
        set_reg(kLanguageKey, "Language", std::to_string(k).c_str());
        char** table = Zorv_AsignarIdioma();
        ASSERT_NE(table, nullptr);
        ASSERT_GE(etiqueta_elementos, kLast + 1);
        for (int n = 0; n < etiqueta_elementos; ++n)
            ASSERT_NE(table[n], nullptr) << "text " << n;
        for (int n : used) {
            ASSERT_LE(n, kLast) << "text " << n << " lies beyond the catalogue";
            EXPECT_STRNE(table[n], "") << "text " << n;
            EXPECT_STRNE(table[n], kPlaceholder) << "text " << n << " has no wording";
        }
    }
}

TEST_F(ShippedCatalogueTest, RussianTableCarriesEveryUsedTextItHolds) {
    for (int n : used_numbers()) {
        const char* text = Zorv_TextoRuso(n);
        ASSERT_NE(text, nullptr);
        if (n < ZORV_TEXTOS_RUSO_DEFINIDOS) {
            EXPECT_STRNE(text, kPlaceholder) << "text " << n << " has no Russian wording";
            EXPECT_STRNE(text, "") << "text " << n;
        } else {
            EXPECT_STREQ(text, "NO DEF");
        }
    }
}

}  // namespace
}  // namespace i18n_test

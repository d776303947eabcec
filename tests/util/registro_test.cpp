// Settings helpers over a real settings file of each test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "rt/registry.h"
#include "support/temp_dir.h"
#include "zorv/registro.h"

namespace {

class Registro : public ::testing::Test {
  protected:
    kv9tm_test::ScopedSettings settings_;
};

TEST_F(Registro, IntegersRoundTripAndAMissingOneReadsZero) {
    int n = 77;
    EXPECT_LT(Zorv_GEN_Leer_int_REG("GSM", "Extra_timeout", &n), 0);
    EXPECT_EQ(n, 0);

    for (int value : {0, 1, 3, -1, 2147483647, -2147483647 - 1}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(Zorv_GEN_Escribir_int_REG("GSM", "Extra_timeout", value), 0);
        n = 12345;
        // Written as the ordinary double word, read asking for the big-endian
        // one: the number comes through with the type-mismatch status.
        EXPECT_EQ(Zorv_GEN_Leer_int_REG("GSM", "Extra_timeout", &n), WT_ERR_WRONG_TYPE);
        EXPECT_EQ(n, value);
    }
    // Lands under the program's own key.
    unsigned long raw = 0;
    EXPECT_EQ(WT_RegReadULong(WT_KEY_HKLM, "SOFTWARE\\KV9TM v 1.0.0\\GSM", "Extra_timeout", &raw, 0), 0);
    EXPECT_EQ(raw, 0x80000000ul);
}

TEST_F(Registro, AValueOfAnotherTypeReportsTheStatusAndDeliversZero) {
    ASSERT_EQ(Zorv_GEN_Escribir_char_REG("GSM", "Extra_timeout", "12"), 0);
    int n = 99;
    EXPECT_EQ(Zorv_GEN_Leer_int_REG("GSM", "Extra_timeout", &n), WT_ERR_WRONG_TYPE);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(Zorv_GEN_Escribir_int_REG("GSM", "Number", 5), 0);
    char text[ZORV_REG_TEXTO];
    std::strcpy(text, "stale");
    EXPECT_EQ(Zorv_GEN_Leer_char_REG("GSM", "Number", text), WT_ERR_WRONG_TYPE);
    EXPECT_STREQ(text, "");
}

TEST_F(Registro, TextsUpTo399CharactersReadBackWhole) {
    struct Case {
        std::size_t length;
        bool whole;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{399, true}, Case{400, false}, Case{1000, false}}) {
        SCOPED_TRACE(c.length);
        const std::string written(c.length, 'x');
        ASSERT_EQ(Zorv_GEN_Escribir_char_REG("Texts", "Value", written.c_str()), 0);
        char text[ZORV_REG_TEXTO + 8];
        std::memset(text, '#', sizeof text);
        const int status = Zorv_GEN_Leer_char_REG("Texts", "Value", text);
        EXPECT_EQ(status == 0, c.whole);
        EXPECT_EQ(std::string(text), c.whole ? written : std::string());
        // Nothing past the 400 bytes the caller lent.
        for (std::size_t i = ZORV_REG_TEXTO; i < sizeof text; ++i)
            ASSERT_EQ(text[i], '#');
    }
    char text[ZORV_REG_TEXTO];
    std::strcpy(text, "stale");
    EXPECT_LT(Zorv_GEN_Leer_char_REG("Missing", "Value", text), 0);
    EXPECT_STREQ(text, "");
}

TEST_F(Registro, AKeyPathThatDoesNotFitIsRefusedNotCut) {
    // "SOFTWARE\KV9TM v 1.0.0\" is 23 characters: a subkey of 280 fills the
    // 304 bytes with the NUL; one more would not fit.
    const std::string fits(280, 'k');
    const std::string too_long(281, 'k');
    EXPECT_EQ(Zorv_GEN_Escribir_int_REG(fits.c_str(), "V", 1), 0);
    EXPECT_EQ(Zorv_GEN_Escribir_int_REG(too_long.c_str(), "V", 1), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Zorv_GEN_Escribir_char_REG(too_long.c_str(), "V", "x"), WT_ERR_BAD_ARGUMENT);
    int n = 5;
    EXPECT_EQ(Zorv_GEN_Leer_int_REG(too_long.c_str(), "V", &n), WT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(n, 0);
    // Nothing was written under a shortened key either.
    std::ifstream in(settings_.file());
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored.find(too_long), std::string::npos);
    EXPECT_NE(stored.find(fits), std::string::npos);
}

}  // namespace

// Dates, texts and disk: the edge cases in tables, and local dates against
// the zone rules of Europe/Madrid (summer time from the last Sunday of March
// to the last Sunday of October).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>

#include "support/temp_dir.h"
#include "zorv/fechas.h"

namespace {

// Every test here runs in Madrid's zone, whatever TZ the run has.
class Fechas : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = ::getenv("TZ");
        had_tz_ = tz != nullptr;
        if (had_tz_) old_tz_ = tz;
        ::setenv("TZ", "Europe/Madrid", 1);
        ::tzset();
    }
    void TearDown() override {
        if (had_tz_) {
            ::setenv("TZ", old_tz_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    bool had_tz_ = false;
    std::string old_tz_;
};

std::string trimmed(const char* text) {
    std::array<char, 64> b{};
    std::strcpy(b.data(), text);
    Zorv_GEN_recortar_texto(b.data());
    return b.data();
}

TEST(Textos, TrimmingCutsTrailingSpacesOnlyAndNeverTheFirstCharacter) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case c : {Case{"abc  ", "abc"}, Case{"   ", " "}, Case{"", ""}, Case{" ", " "}, Case{"a", "a"},
                         Case{"a b ", "a b"}, Case{"ab\t ", "ab\t"}, Case{"  x", "  x"}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(trimmed(c.in), c.out);
    }
}

TEST(Textos, RightAligningPadsInFrontAndNeverCuts) {
    struct Case {
        const char* in;
        int width;
        const char* out;
    };
    const std::string long_text(300, 'x');
    for (const Case c : {Case{"12", 5, "   12"}, Case{"123456", 5, "123456"}, Case{"7  ", 3, "  7"}, Case{"", 3, "   "},
                         Case{"abc", 3, "abc"}, Case{"abc", 0, "abc"}, Case{"abc", -4, "abc"}}) {
        SCOPED_TRACE(std::string(c.in) + " in " + std::to_string(c.width));
        std::array<char, 400> b{};
        std::strcpy(b.data(), c.in);
        Zorv_GEN_agregar_espacios(b.data(), c.width);
        EXPECT_STREQ(b.data(), c.out);
    }
    // Wider than the old 111-character work area: no limit, nothing lost.
    std::array<char, 400> b{};
    std::strcpy(b.data(), "9");
    Zorv_GEN_agregar_espacios(b.data(), 300);
    EXPECT_EQ(std::string(b.data()), std::string(299, ' ') + "9");
}

TEST(Textos, PointsBecomeCommasAndACharacterBecomesBlanks) {
    char number[] = "1.234.5";
    Zorv_GEN_Cambia_Puntos_por_Comas(number);
    EXPECT_STREQ(number, "1,234,5");

    struct Case {
        const char* what;
        const char* in;
        const char* out;
        int length;
    };
    for (const Case c : {Case{"-", "12-34-56", "12 34 56", 8}, Case{"-x", "a-b", "a b", 3}, Case{"/", "abc", "abc", 3},
                         Case{"", "abc", "abc", 3}, Case{"a", "", "", 0}}) {
        SCOPED_TRACE(c.in);
        std::array<char, 32> b{};
        std::strcpy(b.data(), c.in);
        EXPECT_EQ(Zorv_GEN_Quitar_caracter_a_texto(c.what, b.data()), c.length);
        EXPECT_STREQ(b.data(), c.out);
    }
}

TEST_F(Fechas, ValidDatesPassInEitherSeasonAndImpossibleOnesDoNot) {
    struct Case {
        int d, m, y, h, mi, s;
        int result;
    };
    const Case cases[] = {
        {29, 2, 2008, 12, 0, 0, 0},
        {29, 2, 2007, 12, 0, 0, -1},
        {31, 4, 2008, 12, 0, 0, -1},
        {1, 1, 2008, 24, 0, 0, -1},
        {1, 1, 2008, 23, 59, 59, 0},
        {1, 1, 2008, 12, 60, 0, -1},
        {0, 1, 2008, 12, 0, 0, -1},
        {1, 13, 2008, 12, 0, 0, -1},
        // Winter and summer: a fixed daylight-saving flag moved one of them
        // by an hour and refused it.
        {15, 1, 2024, 12, 0, 0, 0},
        {15, 7, 2024, 12, 0, 0, 0},
        {15, 1, 2024, 0, 30, 0, 0},
        // The hour skipped when summer time starts does not exist.
        {31, 3, 2024, 2, 30, 0, -1},
        {31, 3, 2024, 3, 0, 0, 0},
        // The hour lived twice when it ends exists.
        {27, 10, 2024, 2, 30, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d << "-" << c.m << "-" << c.y << " " << c.h << ":" << c.mi);
        EXPECT_EQ(Zorv_GEN_Fecha_Correcta(c.d, c.m, c.y, c.h, c.mi, c.s), c.result);
    }
}

// Fields at the ends of an int: no arithmetic on them overflows, and a
// date passes only when it is one: its calendar time converts back to the
// same fields. A year below INT_MIN + 1900 once wrapped round in the
// arithmetic and came back "valid".
TEST_F(Fechas, ExtremeFieldsNeitherOverflowNorPassUnlessTheyNameADate) {
    struct Case {
        int d, m, y, h, mi, s;
        bool may_exist;  // a far year the platform's calendar time may hold
    };
    const Case cases[] = {
        {1, 1, INT_MIN, 0, 0, 0, false},
        {1, 1, INT_MIN + 1899, 0, 0, 0, false},
        {31, 12, INT_MIN, 23, 59, 59, false},
        {1, INT_MIN, 2008, 0, 0, 0, false},
        {1, INT_MAX, 2008, 0, 0, 0, false},
        {INT_MAX, 1, 2008, 0, 0, 0, false},
        {INT_MIN, 1, 2008, 0, 0, 0, false},
        {1, 1, 2008, INT_MAX, 0, 0, false},
        {1, 1, 2008, 0, INT_MIN, 0, false},
        {1, 1, 2008, 0, 0, INT_MAX, false},
        {31, 12, INT_MAX, INT_MAX, INT_MAX, INT_MAX, false},
        {1, 13, INT_MAX, 0, 0, 0, false},
        {1, 1, INT_MAX, 0, 0, 0, true},
        {31, 12, INT_MAX, 23, 59, 59, true},
        {1, 1, INT_MIN + 1900, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d << "-" << c.m << "-" << c.y << " " << c.h << ":" << c.mi << ":" << c.s);
        const int valid = Zorv_GEN_Fecha_Correcta(c.d, c.m, c.y, c.h, c.mi, c.s);
        std::time_t t = 0;
        Zorv_GEN_fecha_a_time_t(c.d, c.m, c.y, c.h, c.mi, c.s, &t);
        if (!c.may_exist) {
            EXPECT_EQ(valid, -1);
        } else if (valid == 0) {
            int d = 0, m = 0, y = 0, h = 0, mi = 0, s = 0, wd = 0;
            ASSERT_NE(t, static_cast<std::time_t>(-1));
            ASSERT_GE(Zorv_GEN_time_t_a_fecha(t, &d, &m, &y, &h, &mi, &s, &wd), 0);
            EXPECT_EQ((std::array{d, m, y, h, mi, s}), (std::array{c.d, c.m, c.y, c.h, c.mi, c.s}));
        }
        // The checking conversion gives back fields that name a date, or
        // leaves them as they were.
        std::array<int, 6> f{c.d, c.m, c.y, c.h, c.mi, c.s};
        int wd = -1;
        std::time_t checked = 0;
        Zorv_GEN_fecha_a_time_t_comprobando(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &wd, &checked);
        if (checked == static_cast<std::time_t>(-1)) {
            EXPECT_EQ(f, (std::array<int, 6>{c.d, c.m, c.y, c.h, c.mi, c.s}));
        } else {
            EXPECT_EQ(Zorv_GEN_Fecha_Correcta(f[0], f[1], f[2], f[3], f[4], f[5]), 0);
            EXPECT_EQ(checked, t);
        }
    }
    // A calendar time whose year an int cannot hold gives no fields.
    int d = 1, m = 1, y = 1, h = 1, mi = 1, s = 1, wd = 1;
    const auto far = static_cast<std::time_t>(std::numeric_limits<std::time_t>::max() / 2);
    EXPECT_EQ(Zorv_GEN_time_t_a_fecha(far, &d, &m, &y, &h, &mi, &s, &wd), -1);
    EXPECT_EQ((std::array{d, m, y, h, mi, s, wd}), (std::array{0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Fechas, FieldsConvertToTheLocalTimeTheyNameInEitherSeason) {
    struct Case {
        int d, m, y, h, mi, s;
        std::time_t utc;  // the same instant, counted independently
        int weekday;
    };
    const Case cases[] = {
        {15, 1, 2024, 12, 0, 0, 1705316400, 1},  // CET: 11:00 UTC
        {15, 7, 2024, 12, 0, 0, 1721037600, 1},  // CEST: 10:00 UTC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m);
        std::time_t t = 0;
        Zorv_GEN_fecha_a_time_t(c.d, c.m, c.y, c.h, c.mi, c.s, &t);
        EXPECT_EQ(t, c.utc);
        int d = 0, m = 0, y = 0, h = 0, mi = 0, s = 0, wd = -1;
        EXPECT_EQ(Zorv_GEN_time_t_a_fecha(t, &d, &m, &y, &h, &mi, &s, &wd), c.weekday);
        EXPECT_EQ(wd, c.weekday);
        EXPECT_EQ((std::array{d, m, y, h, mi, s}), (std::array{c.d, c.m, c.y, c.h, c.mi, c.s}));
    }
}

TEST_F(Fechas, EveryQuarterHourAcrossBothChangesRoundTrips) {
    // From 00:00 UTC on each change day, for six hours: calendar time to
    // fields and back gives the same instant, and the fields pass the check.
    // In October one local hour names two instants: the second comes back
    // as one of the two, an hour apart, with the same fields.
    for (const std::time_t start : {std::time_t{1711843200}, std::time_t{1729987200}}) {
        for (std::time_t t = start; t < start + 6 * 3600; t += 900) {
            SCOPED_TRACE(t);
            int d = 0, m = 0, y = 0, h = 0, mi = 0, s = 0, wd = 0;
            Zorv_GEN_time_t_a_fecha(t, &d, &m, &y, &h, &mi, &s, &wd);
            EXPECT_EQ(Zorv_GEN_Fecha_Correcta(d, m, y, h, mi, s), 0);
            std::time_t back = 0;
            Zorv_GEN_fecha_a_time_t(d, m, y, h, mi, s, &back);
            if (back != t) {
                EXPECT_EQ(m, 10);
                EXPECT_EQ(std::llabs(static_cast<long long>(back - t)), 3600);
            }
        }
    }
    // March has no such hour: every instant comes back exactly.
    for (std::time_t t = 1711843200; t < 1711843200 + 6 * 3600; t += 900) {
        int d = 0, m = 0, y = 0, h = 0, mi = 0, s = 0, wd = 0;
        Zorv_GEN_time_t_a_fecha(t, &d, &m, &y, &h, &mi, &s, &wd);
        std::time_t back = 0;
        Zorv_GEN_fecha_a_time_t(d, m, y, h, mi, s, &back);
        EXPECT_EQ(back, t);
    }
}

TEST_F(Fechas, CheckingConversionNormalisesOverflowingFields) {
    struct Case {
        std::array<int, 6> in;   // d m y h mi s
        std::array<int, 6> out;  // normalised
        int weekday;
    };
    const Case cases[] = {
        {{32, 1, 2008, 0, 0, 0}, {1, 2, 2008, 0, 0, 0}, 5},
        {{31, 12, 2008, 23, 59, 60}, {1, 1, 2009, 0, 0, 0}, 4},
        {{15, 7, 2024, 12, 0, 0}, {15, 7, 2024, 12, 0, 0}, 1},
        {{31, 3, 2024, 2, 30, 0}, {31, 3, 2024, 3, 30, 0}, 0},
    };
    for (const Case& c : cases) {
        auto f = c.in;
        int wd = -1;
        std::time_t t = 0;
        Zorv_GEN_fecha_a_time_t_comprobando(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &wd, &t);
        EXPECT_EQ(f, c.out);
        EXPECT_EQ(wd, c.weekday);
        std::time_t direct = 0;
        Zorv_GEN_fecha_a_time_t(c.out[0], c.out[1], c.out[2], c.out[3], c.out[4], c.out[5], &direct);
        EXPECT_EQ(t, direct);
    }
}

TEST(MicroFloat, FourByteFloatsDecode) {
    struct Case {
        std::array<unsigned char, 4> bytes;
        double value;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x80, 0x01}, 1.0},
        {{0x01, 0x00, 0xC0, 0x02}, -3.0},
        {{0x00, 0x00, 0x00, 0x00}, 0.0},
        {{0x00, 0xFF, 0xFF, 0x00}, 65535.0 / 65536.0},
        {{0x00, 0x00, 0x80, 0x80}, std::ldexp(0.5, -128)},
        {{0x00, 0x00, 0x80, 0x7F}, std::ldexp(0.5, 127)},
        // The sign count is signed: -1 is odd, -2 even.
        {{0xFF, 0x00, 0x80, 0x01}, -1.0},
        {{0xFE, 0x00, 0x80, 0x01}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Zorv_GEN_convierte_float_micro(c.bytes.data()), c.value);
    }
}

TEST(Disco, DirectoriesAreMadeOnceUnderAnExistingParent) {
    kv9tm_test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string made = dir.file("datos");
    EXPECT_EQ(Zorv_GEN_Crea_Directorio(made.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_EQ(Zorv_GEN_Crea_Directorio(made.c_str()), -EEXIST);
    EXPECT_EQ(Zorv_GEN_Crea_Directorio(dir.file("missing/datos").c_str()), -ENOENT);
    EXPECT_EQ(Zorv_GEN_Crea_Directorio(""), -ENOENT);
}

TEST(Disco, FreeSpaceOfAPathMatchesTheFileSystemAndAnEmptyOneGivesZeroPercent) {
    kv9tm_test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        std::string unidad;
        std::string checked;  // the path the figures must match
    };
    const Case cases[] = {{dir.path(), dir.path()}, {"C:", "/"}, {"d:\\datos", "/"}, {"/", "/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unidad);
        double total = -1, libre = -1, porcentaje = -1;
        ASSERT_EQ(Zorv_GEN_Espacio_Libre_HD(c.unidad.c_str(), &total, &libre, &porcentaje), 0);
        struct statvfs fs {};
        ASSERT_EQ(::statvfs(c.checked.c_str(), &fs), 0);
        const double mib = 1024.0 * 1024.0;
        EXPECT_DOUBLE_EQ(total, static_cast<double>(fs.f_blocks) * static_cast<double>(fs.f_frsize) / mib);
        // Free space moves while the test runs: within a mebibyte.
        EXPECT_NEAR(libre, static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) / mib, 1.0);
        ASSERT_GT(total, 0.0);
        EXPECT_NEAR(porcentaje, 100.0 * libre / total, 1e-9);
    }
    // procfs has no size and no free byte: 0 %, not a division by zero.
    double total = -1, libre = -1, porcentaje = -1;
    ASSERT_EQ(Zorv_GEN_Espacio_Libre_HD("/proc", &total, &libre, &porcentaje), 0);
    EXPECT_EQ(total, 0.0);
    EXPECT_EQ(libre, 0.0);
    EXPECT_EQ(porcentaje, 0.0);
    // A path that is not there: the status, and the outputs stay 0.
    EXPECT_EQ(Zorv_GEN_Espacio_Libre_HD(dir.file("missing").c_str(), &total, &libre, &porcentaje), -ENOENT);
    EXPECT_EQ(total + libre + porcentaje, 0.0);
    EXPECT_EQ(Zorv_GEN_Espacio_Libre_HD("", &total, &libre, &porcentaje), -ENOENT);
}

}  // namespace

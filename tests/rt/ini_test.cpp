// INI reader: the catalogue syntax, and the irregular lines real files have.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "rt/ini.h"
#include "support/temp_dir.h"

namespace {

// Fixture that writes INI text to a file in a temporary directory, reads it into ini_ and disposes
// ini_ after each test; load may run more than once in a test.
class IniFile : public ::testing::Test {
  protected:
    void TearDown() override { Ini_Dispose(ini_); }
    void load(const std::string& text) {
        const std::string path = dir_.file("language.ini");
        // Binary mode keeps CR-LF endings and a byte-order mark exactly as given, and the
        // temporary stream is flushed and closed at the end of the statement, before the reader
        // opens the file.
        std::ofstream(path, std::ios::binary) << text;
        // The handle from any earlier load is released before a new one replaces it.
        Ini_Dispose(ini_);
        ini_ = Ini_New(0);
        ASSERT_NE(ini_, nullptr);
        ASSERT_EQ(Ini_ReadFromFile(ini_, path.c_str()), 0);
    }
    // The value, or "<absent>".
    std::string get(const char* section, const char* tag) {
        // copy starts null so the check below can see whether the reader wrote to it on a miss.
        char* copy = nullptr;
        const int r = Ini_GetStringCopy(ini_, section, tag, &copy);
        // A zero or negative return means the tag was not found, and copy must then stay null;
        // returning "<absent>" keeps a missing tag apart from an empty value such as "0007=".
        if (r <= 0) {
            EXPECT_EQ(copy, nullptr);
            return "<absent>";
        }
        std::string s(copy);
        // The caller owns the copy and releases it with free.
        std::free(copy);
        return s;
    }
    std::string section(int n) {
        char* name = nullptr;
        return Ini_NthSectionName(ini_, n, &name) > 0 ? std::string(name) : "<none>";
    }

    kv9tm_test::TempDir dir_;
    IniText ini_ = nullptr;
};

TEST_F(IniFile, ValuesEscapesAndBlanks) {
    struct Case {
        const char* line;
        const char* tag;
        std::string value;
    };
    // Each case is one line of the section and its expected value: a backslash before a space
    // keeps that space through trimming, \x without two hex digits loses only its backslash, a
    // lone trailing backslash stays, and ';' or '=' after the first equals sign stay in the value.
    const Case cases[] = {
        {"0000=Hola", "0000", "Hola"},
        {"  0001  =   Configuración   ", "0001", "Configuración"},
        {"0002=Line one\\nLine two", "0002", "Line one\nLine two"},
        {"0003=a\\tb\\rc", "0003", "a\tb\rc"},
        {"0004=\\x41\\x7a\\xC9", "0004", "Az\xC9"},
        {"0005=back\\\\slash \\\"q\\\" \\;", "0005", "back\\slash \"q\" ;"},
        {"0006=\\  padded \\ ", "0006", "  padded  "},
        {"0007=", "0007", ""},
        {"0008=a=b ; not a comment", "0008", "a=b ; not a comment"},
        {"0009=\"quoted\"", "0009", "\"quoted\""},
        {"0010=\\xZ1 and \\x4", "0010", "xZ1 and x4"},
        {"0011=ends in a backslash\\", "0011", "ends in a backslash\\"},
        {"0012=\\\\ ", "0012", "\\"},
    };
    std::string text = "[Español]\n";
    for (const auto& c : cases)
        text += std::string(c.line) + "\n";
    load(text);
    for (const auto& c : cases)
        EXPECT_EQ(get("Español", c.tag), c.value) << c.line;
    // All thirteen tags differ, so the item count equals the number of cases.
    EXPECT_EQ(Ini_NumberOfItems(ini_, "Español"), static_cast<int>(std::size(cases)));
}

TEST_F(IniFile, SectionsKeepFileOrderAndLookupIgnoresCase) {
    // Spaces inside the brackets are trimmed, so "[ Spanish ]" is found as "Spanish".
    load("[ Spanish ]\n0000=Hola\n[English]\n0000=Hello\n0001=Bye\n[German]\n0000=Hallo\n");
    EXPECT_EQ(Ini_NumberOfSections(ini_), 3);
    EXPECT_EQ(section(1), "Spanish");
    EXPECT_EQ(section(2), "English");
    EXPECT_EQ(section(3), "German");
    EXPECT_EQ(section(0), "<none>");
    EXPECT_EQ(section(4), "<none>");
    EXPECT_EQ(get("ENGLISH", "0001"), "Bye");
    EXPECT_EQ(get("spanish", "0000"), "Hola");
    EXPECT_EQ(Ini_NumberOfItems(ini_, "english"), 2);
    EXPECT_EQ(Ini_NumberOfItems(ini_, "French"), 0);
    EXPECT_EQ(get("French", "0000"), "<absent>");
    EXPECT_EQ(get("German", "0001"), "<absent>");
}

TEST_F(IniFile, TagsAreTextNotNumbers) {
    load("[L]\n10=ten\n010=ten again\n0011=eleven\n");
    // Tags are compared as strings, so "10", "010" and "0010" are three different keys.
    EXPECT_EQ(get("L", "0010"), "<absent>");
    EXPECT_EQ(get("L", "10"), "ten");
    EXPECT_EQ(get("L", "010"), "ten again");
    EXPECT_EQ(get("L", "0011"), "eleven");
    EXPECT_EQ(get("L", "11"), "<absent>");
}

TEST_F(IniFile, IrregularLinesAreReadWithoutHarm) {
    const std::string long_value(200000, 'v');
    load(
        "\xEF\xBB\xBF"
        "orphan=before any section\r\n"
        "; comment\r\n"
        "   ; indented comment\r\n"
        "[First]\r\n"
        "0000=first\r\n"
        "a line without an equals sign\r\n"
        "=no tag\r\n"
        "0000=repeated\r\n"
        "0001=" +
        long_value +
        "\r\n"
        "[unclosed\r\n"
        "0002=still in First\r\n"
        "\r\n"
        "[Second]\r\n"
        "0000=last line without newline");
    // The "[unclosed" line opens no section, so "0002" after it still belongs to First.
    EXPECT_EQ(Ini_NumberOfSections(ini_), 2);
    EXPECT_EQ(section(1), "First");  // the byte-order mark is not part of anything
    // Items before the first section belong to no section.
    EXPECT_EQ(get("First", "orphan"), "<absent>");
    EXPECT_EQ(get("First", "0000"), "first");  // the first of repeated tags wins
    EXPECT_EQ(get("First", "0001"), long_value);
    EXPECT_EQ(get("First", "0002"), "still in First");
    // Only 0000, 0001 and 0002: the line without '=', the empty tag and the repeated tag add
    // nothing.
    EXPECT_EQ(Ini_NumberOfItems(ini_, "First"), 3);
    EXPECT_EQ(get("Second", "0000"), "last line without newline");  // no CR left anywhere
}

TEST_F(IniFile, MissingFileAndNullArguments) {
    IniText ini = Ini_New(1);  // sorting asked for: accepted, file order kept
    ASSERT_NE(ini, nullptr);
    EXPECT_LT(Ini_ReadFromFile(ini, dir_.file("none.ini").c_str()), 0);
    // Reading a directory fails like a missing file and leaves no sections.
    EXPECT_LT(Ini_ReadFromFile(ini, dir_.path().c_str()), 0);  // a directory
    EXPECT_EQ(Ini_NumberOfSections(ini), 0);
    // copy starts non-null so the test sees that a miss sets it to null.
    char* copy = reinterpret_cast<char*>(1);
    EXPECT_EQ(Ini_GetStringCopy(ini, "x", "y", &copy), 0);
    EXPECT_EQ(copy, nullptr);
    Ini_Dispose(ini);
    // A null handle counts as empty, and disposing it does nothing.
    EXPECT_EQ(Ini_NumberOfSections(nullptr), 0);
    EXPECT_EQ(Ini_NumberOfItems(nullptr, "x"), 0);
    Ini_Dispose(nullptr);
}

}  // namespace

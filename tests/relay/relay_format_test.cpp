// The relay's text form: bytes to three-digit groups and back, the time text
// of the trace, and the strict reading of requests (server) and answers
// (client) as they are gathered from a stream, piece by piece.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "engines/relay/formato.h"
#include "zorv/relay.h"

namespace relay_test {
namespace {

using zorv::relay::Estado;

std::string texto(const char* s) {
    return std::string(s);
}

TEST(RelayText, BytesBecomeThreeDigitsEachAndBack) {
    const unsigned char bytes[] = {1, 3, 255, 0, 65};
    EXPECT_EQ(texto(convierte_mensaje_a_texto(bytes, 5)), "001003255000065");
    EXPECT_EQ(texto(convierte_mensaje_a_texto(bytes, 0)), "");

    const unsigned char* m = texto_a_mensaje("065066");
    EXPECT_EQ(m[0], 65);
    EXPECT_EQ(m[1], 66);
    EXPECT_EQ(m[2], 0);

    // A last group of fewer than three characters is read as far as it goes.
    const unsigned char* corto = texto_a_mensaje("0010");
    EXPECT_EQ(corto[0], 1);
    EXPECT_EQ(corto[1], 0);
}

TEST(RelayText, ConversionsStayInsideTheirBuffers) {
    // 101 bytes fit the text buffer; more are not converted.
    unsigned char muchos[200];
    std::memset(muchos, 7, sizeof muchos);
    EXPECT_EQ(std::strlen(convierte_mensaje_a_texto(muchos, 200)), 303u);
    // 112 groups fit the byte buffer; the rest of a longer text is not read.
    const std::string largo(3 * 200, '9');
    const unsigned char* m = texto_a_mensaje(largo.c_str());
    EXPECT_EQ(m[111], static_cast<unsigned char>(999 % 256));
}

TEST(RelayText, TimeIsAsctimeWithItsLineFeed) {
    const std::string hora = Dame_la_Hora();
    EXPECT_TRUE(
        std::regex_match(hora, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n")))
        << hora;
}

const std::string kPeticion = "002-19200-00000000000123456789-003-001003255";

TEST(RelayRequest, WholeRequestIsReadWithOrWithoutItsZeroByte) {
    zorv::relay::Peticion p;
    std::string con_cero = kPeticion;
    con_cero.push_back('\0');
    ASSERT_EQ(zorv::relay::analizar_peticion(con_cero, p), Estado::Completa);
    EXPECT_EQ(p.puerto, 2);
    EXPECT_EQ(p.velocidad, 19200);
    EXPECT_EQ(p.telefono, 123456789);
    EXPECT_EQ(p.n, 3);
    EXPECT_EQ(p.longitud, 45u);

    ASSERT_EQ(zorv::relay::analizar_peticion(kPeticion, p), Estado::Completa);
    EXPECT_EQ(p.longitud, 44u);

    // Every shorter piece is a well-formed start that waits for the rest.
    for (std::size_t n = 0; n < kPeticion.size(); ++n)
        EXPECT_EQ(zorv::relay::analizar_peticion(std::string_view(kPeticion).substr(0, n), p), Estado::Incompleta) << n;
}

TEST(RelayRequest, LargestRequestFitsTheServersBuffer) {
    std::string r = "001-09600-00000000000000000000-088-";
    for (int i = 0; i < 88; ++i)
        r += "255";
    r.push_back('\0');
    EXPECT_EQ(r.size(), zorv::relay::kRecepcion);
    zorv::relay::Peticion p;
    EXPECT_EQ(zorv::relay::analizar_peticion(r, p), Estado::Completa);
    EXPECT_EQ(p.n, 88);
}

TEST(RelayRequest, MalformedRequestsAreRefusedAsSoonAsTheyBreakTheFormat) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"letter in the port", "0a2-19200-00000000000000000000-002-001004"},
        {"sign in the port", "+02-19200-00000000000000000000-002-001004"},
        {"blank in the baud rate", "002- 9200-00000000000000000000-002-001004"},
        {"missing dash", "002_19200-00000000000000000000-002-001004"},
        {"short phone field", "002-19200-0000000000000000000-002-001004"},
        {"phone past 32 bits", "002-19200-00000000002147483648-002-001004"},
        {"no request bytes", "002-19200-00000000000000000000-000-"},
        {"89 bytes", "002-19200-00000000000000000000-089-001"},
        {"group above 255", "002-19200-00000000000000000000-002-001256"},
        {"letter among the bytes", "002-19200-00000000000000000000-002-00100x"},
        {"more after the bytes", "002-19200-00000000000000000000-002-001004X"},
        {"another request glued on", "002-19200-00000000000000000000-001-001002-"},
        {"binary", std::string("\x01\x02\xff", 3)},
        {"a zero byte first", std::string("\0"
                                          "02-",
                                          4)},
    };
    for (const Case& c : cases) {
        zorv::relay::Peticion p;
        EXPECT_EQ(zorv::relay::analizar_peticion(c.text, p), Estado::Mala) << c.name;
    }
    // The largest phone number that fits passes.
    zorv::relay::Peticion p;
    EXPECT_EQ(zorv::relay::analizar_peticion(std::string_view("002-19200-00000000002147483647-001-001"), p),
              Estado::Completa);
    EXPECT_EQ(p.telefono, 2147483647);
}

TEST(RelayAnswer, LengthComesFromTheThirdByte) {
    std::size_t largo = 0;
    // Third byte 4: 9 bytes, 27 characters; what follows is not the answer's.
    const std::string r = "001003004000001000002099088";
    EXPECT_EQ(zorv::relay::analizar_respuesta(r + "001", largo), Estado::Completa);
    EXPECT_EQ(largo, 27u);
    for (std::size_t n = 0; n < r.size(); ++n)
        EXPECT_EQ(zorv::relay::analizar_respuesta(std::string_view(r).substr(0, n), largo), Estado::Incompleta) << n;
    EXPECT_EQ(zorv::relay::analizar_respuesta(std::string_view("000000000000000"), largo), Estado::Completa);
    EXPECT_EQ(largo, 15u);
}

TEST(RelayAnswer, AnswersTheClientCannotTakeAreRefused) {
    const char* cases[] = {
        "001003A04",                    // not digits
        "001003256",                    // a byte count that is no byte
        "001003095",                    // 100 bytes: past 99
        "001003001000000299",           // a group above 255
        "001003004000001000002099-88",  // not digits inside
    };
    for (const char* c : cases) {
        std::size_t largo = 0;
        EXPECT_EQ(zorv::relay::analizar_respuesta(std::string_view(c), largo), Estado::Mala) << c;
    }
    std::size_t largo = 0;
    std::string mayor = "001003094";  // 99 bytes: the largest that passes
    mayor.append(3 * 96, '0');
    EXPECT_EQ(zorv::relay::analizar_respuesta(mayor, largo), Estado::Completa);
    EXPECT_EQ(largo, 297u);
}

}  // namespace
}  // namespace relay_test

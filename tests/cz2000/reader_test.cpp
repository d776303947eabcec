// The CZ2000 readers against cz2000-sim: what they return, the pop-ups they
// show, and the frames the unit received.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cz2000_fixture.h"
#include "rt/clock.h"
#include "rt/rs232.h"
#include "support/icon_trigger.h"
#include "support/pty.h"
#include "zorv/cz2000.h"
#include "zorv/modem.h"

namespace cz2000_test {
namespace {

using Frames = std::vector<std::string>;

Frames dialogue(const std::string& fd) {
    Frames f = kLogIn;
    f.insert(f.end(), {fd, "FC", "FE"});
    return f;
}

TEST(Cz2000Check, TransformsAndAppendsCheckCharacters) {
    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"FC", "?<>274"},
        {"abc", ":;<2<=4"},
        {"123456789", "12345678931<3"},  // the CRC-16/XMODEM check value 31C3
        {"", "0000"},
        {"FB5QRWZ7162", "?;5QRWZ7162"},  // only A-F move; other letters stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::array<char, 64> buf{};
        std::memset(buf.data(), 'x', buf.size());
        std::strcpy(buf.data(), c.text);
        EXPECT_EQ(CZ_CalculoCRC(buf.data()), 0);
        if (std::strcmp(c.text, "FB5QRWZ7162") == 0) {
            EXPECT_TRUE(std::string(buf.data()).starts_with(c.result)) << buf.data();
            continue;
        }
        EXPECT_STREQ(buf.data(), c.result);
        EXPECT_EQ(buf[std::strlen(c.result) + 1], 'x');  // nothing beyond the terminator
    }
}

// The transmit routine alone, on a pty the test plays: the frame on the line
// and in mensaje, the modem memory, and a refused text.
TEST(Cz2000Transmit, FramesInPlaceAndForgetsTheModemCall) {
    kv9tm_test::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    constexpr int kCom = 32;
    rt::com_set_device(kCom, pty.path.c_str());
    ASSERT_EQ(OpenComConfig(kCom, "", 2400, RS232_PARITY_NONE, 8, 1, 512, 512), 0);
    rt::clock_use_virtual(true);
    std::snprintf(telefono_del_modem, sizeof telefono_del_modem, "%s", "912345678");
    puerto_del_modem = 5;
    velocidad_del_modem = 9600;

    std::array<char, 16> mensaje{};
    std::strcpy(mensaje.data(), "FC");
    EXPECT_EQ(CZ_TransmitirDatos(kCom, mensaje.data(), nullptr, 0, 1), 0);
    EXPECT_EQ(std::string(mensaje.data()), "\x02?<>274\x04");
    EXPECT_EQ(kv9tm_test::read_bytes(pty.master, 8, 1.0), kv9tm_test::Bytes({2, '?', '<', '>', '2', '7', '4', 4}));
    EXPECT_STREQ(telefono_del_modem, "");
    EXPECT_EQ(puerto_del_modem, kCom);
    EXPECT_EQ(velocidad_del_modem, 2400);

    // An answer, on the real clock: stored up to EOT, without it and
    // without a terminator; 5 characters are enough.
    rt::clock_use_virtual(false);
    std::thread unit([&] {
        if (kv9tm_test::read_bytes(pty.master, 8, 2.0).size() == 8)
            kv9tm_test::write_all(pty.master, kv9tm_test::Bytes({2, 'a', 'b', 'c', 'd', 4, 'z'}));
    });
    std::array<char, ZORV_CZ2000_RESPUESTA_MAX> respuesta{};
    std::memset(respuesta.data(), 'x', respuesta.size());
    std::strcpy(mensaje.data(), "FB");
    EXPECT_EQ(CZ_TransmitirDatos(kCom, mensaje.data(), respuesta.data(), 1, 1), 0);
    unit.join();
    EXPECT_EQ(std::string(respuesta.data(), 6), std::string("\x02"
                                                            "abcdx"));
    rt::clock_use_virtual(true);

    // Longer than 200 characters: nothing is sent or changed.
    std::array<char, 220> largo{};
    std::memset(largo.data(), 'F', 201);
    EXPECT_EQ(CZ_TransmitirDatos(kCom, largo.data(), nullptr, 0, 1), 1);
    EXPECT_EQ(largo[0], 'F');
    EXPECT_EQ(largo[201], '\0');

    CloseCom(kCom);
    rt::com_set_device(kCom, nullptr);
    rt::clock_use_virtual(false);
    puerto_del_modem = velocidad_del_modem = 0;
}

TEST_F(Cz2000Test, AFailedWriteIsTriedOnceMoreThenReported) {
    kv9tm_test::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    rt::com_set_device(kCom, pty.path.c_str());
    ASSERT_EQ(OpenComConfig(kCom, "", 2400, RS232_PARITY_NONE, 8, 1, 512, 512), 0);
    pty.close_master();  // the line is gone: every write fails
    std::array<char, 16> mensaje{};
    std::strcpy(mensaje.data(), "FC");
    EXPECT_EQ(CZ_TransmitirDatos(kCom, mensaje.data(), nullptr, 0, 1), 1);
    EXPECT_EQ(popups_, std::vector<Shown>({{send_title(), "Error writing to the port\n(31)"}}));
    EXPECT_EQ(kv9tm_test::icon_history(),
              Frames({"trffc_c.ico", "trffc_c.ico", "trffc_d.ico", "trffc_c.ico", "trffc_d.ico"}));
    // Without mostrar_errores the same failure says nothing.
    popups_.clear();
    EXPECT_EQ(CZ_TransmitirDatos(kCom, mensaje.data(), nullptr, 0, 0), 1);
    EXPECT_TRUE(popups_.empty());
}

TEST_F(Cz2000Test, ReadsACounterThroughTheWholeDialogue) {
    // One leading character before two records; the reading is written with
    // blanks before its digits.
    start_unit({"--junk", "x", "--record", "3:12345678=4711", "--record", "3:87654321=99"});
    int valor = -7;
    const double t0 = Timer();
    EXPECT_EQ(CZ_CZ2000_LeerContador(kCom, 3, 12345678, &valor), 0);
    EXPECT_EQ(valor, 4711);
    EXPECT_GE(Timer() - t0, 5.2);
    EXPECT_TRUE(popups_.empty());
    EXPECT_EQ(unit_log(7), dialogue("FD3K3B7Q"));
    EXPECT_LT(GetInQLen(kCom), 0);  // the port is closed again

    EXPECT_EQ(CZ_CZ2000_LeerContadorCont(kCom, 3, 87654321, &valor), 0);
    EXPECT_EQ(valor, 99);
    EXPECT_TRUE(popups_.empty());
}

// The records of block 5, the counter looked for, and what comes of it.
TEST_F(Cz2000Test, TheLastRecordOfTheCounterDecides) {
    constexpr int kCounter = 20240001;
    struct Case {
        const char* name;
        std::vector<std::string> records;  // "--record" / "--damaged" and their values
        int result, value;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"found among damaged others",
         {"--damaged", "5:11=1", "--record", "5:20240001=123456789", "--damaged", "5:12=2"},
         0,
         123456789,
         {}},
        {"missing", {"--record", "5:11=1", "--record", "5:12=2"}, -1, 0, {"No answer"}},
        {"damaged", {"--record", "5:11=1", "--damaged", "5:20240001=55"}, -1, 0, {"CRC error"}},
        {"two records, the later one counts", {"--record", "5:20240001=1", "--record", "5:20240001=2"}, 0, 2, {}},
        {"two records, the later one damaged",
         {"--record", "5:20240001=1", "--damaged", "5:20240001=2"},
         -1,
         0,
         {"CRC error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_unit(c.records);
        popups_.clear();
        int valor = -7;
        EXPECT_EQ(CZ_CZ2000_LeerContador(kCom, 5, kCounter, &valor), c.result);
        EXPECT_EQ(valor, c.value);
        std::vector<Shown> expected;
        for (const auto& m : c.messages)
            expected.push_back({reader_title(), m});
        EXPECT_EQ(popups_, expected);

        // The silent reader comes to the same without a word.
        popups_.clear();
        valor = -7;
        EXPECT_EQ(CZ_CZ2000_LeerContadorCont(kCom, 5, kCounter, &valor), c.result);
        EXPECT_EQ(valor, c.value);
        EXPECT_TRUE(popups_.empty());
        unit_.reset();
    }
}

TEST_F(Cz2000Test, AnEmptyBlockIsNoAnswer) {
    start_unit({"--record", "1:5=5"});
    int valor = -7;
    EXPECT_EQ(CZ_CZ2000_LeerContador(kCom, 2, 5, &valor), -1);
    EXPECT_EQ(valor, 0);
    // The answer to "FD" (STX and EOT) is too short: sent again, then the
    // send's own message and the reader's.
    const std::vector<Shown> expected = {{send_title(), "No answer\n(CONTAZARA 31)"}, {reader_title(), "No answer"}};
    EXPECT_EQ(popups_, expected);
    Frames frames = kLogIn;
    frames.insert(frames.end(), {"FD2K3B7Q", "FD2K3B7Q", "FC", "FE"});
    EXPECT_EQ(unit_log(8), frames);
}

TEST_F(Cz2000Test, WithoutLogInAnswerTheDialogueGoesOn) {
    reads_on_virtual_clock();
    start_unit({"--no-login", "--record", "3:7=7"});
    int valor = -7;
    EXPECT_EQ(CZ_CZ2000_LeerContador(kCom, 3, 7, &valor), -1);
    EXPECT_EQ(valor, 0);
    const std::vector<Shown> expected = {{send_title(), "No answer\n(CONTAZARA 31)"}, {reader_title(), "No answer"}};
    EXPECT_EQ(popups_, expected);
    EXPECT_EQ(unit_log(5), Frames({"FC", "FB5QRWZ7162", "FB5QRWZ7162", "FC", "FE"}));

    // The bus reader says nothing.
    popups_.clear();
    std::vector<int> contadores(ZORV_CZ2000_MAX_REGISTROS, 9), valores(ZORV_CZ2000_MAX_REGISTROS, 9);
    EXPECT_EQ(CZ_CZ2000_LeerBUS(kCom, contadores.data(), valores.data()), -1);
    EXPECT_TRUE(popups_.empty());
    EXPECT_EQ(std::count(contadores.begin(), contadores.end(), 0), ZORV_CZ2000_MAX_REGISTROS);
    EXPECT_EQ(std::count(valores.begin(), valores.end(), 0), ZORV_CZ2000_MAX_REGISTROS);
}

TEST_F(Cz2000Test, ARefusedAccessCodeIsNoLogIn) {
    reads_on_virtual_clock();
    start_unit({"--code", "OTHERCODE", "--record", "3:7=7"});
    int valor = -7;
    EXPECT_EQ(CZ_CZ2000_LeerContadorCont(kCom, 3, 7, &valor), -1);
    EXPECT_EQ(unit_log(5), Frames({"FC", "refused FB5QRWZ7162", "refused FB5QRWZ7162", "FC", "FE"}));
}

TEST_F(Cz2000Test, APortThatCannotBeOpenedIsReported) {
    rt::com_set_device(kCom, dir_.file("no-such-port").c_str());
    int valor = -7;
    EXPECT_EQ(CZ_CZ2000_LeerContador(kCom, 0, 1, &valor), 1);
    EXPECT_EQ(valor, 0);
    EXPECT_EQ(popups_, std::vector<Shown>({{reader_title(), "COM port error"}}));
    popups_.clear();
    EXPECT_EQ(CZ_CZ2000_LeerContadorCont(kCom, 0, 1, &valor), 1);
    EXPECT_TRUE(popups_.empty());
    std::vector<int> contadores(ZORV_CZ2000_MAX_REGISTROS, 9), valores(ZORV_CZ2000_MAX_REGISTROS, 9);
    EXPECT_EQ(CZ_CZ2000_LeerBUS(kCom, contadores.data(), valores.data()), 1);
    EXPECT_EQ(popups_, std::vector<Shown>({{reader_title(), "COM port error"}}));
    EXPECT_EQ(std::count(valores.begin(), valores.end(), 0), ZORV_CZ2000_MAX_REGISTROS);
}

TEST_F(Cz2000Test, TheBusLeavesOutDamagedRecords) {
    // Leading junk in every answer must not shift the records of the
    // answers before it.
    start_unit({"--junk", "abc", "--record", "0:100=1000", "--record", "0:101=1010", "--damaged", "2:200=2000",
                "--record", "2:201=2010", "--record", "7:700=7000"});
    std::vector<int> contadores(ZORV_CZ2000_MAX_REGISTROS, 9), valores(ZORV_CZ2000_MAX_REGISTROS, 9);
    EXPECT_EQ(CZ_CZ2000_LeerBUS(kCom, contadores.data(), valores.data()), 0);
    const std::vector<int> want_c = {700, 201, 101, 100}, want_v = {7000, 2010, 1010, 1000};
    EXPECT_EQ(std::vector<int>(contadores.begin(), contadores.begin() + 4), want_c);
    EXPECT_EQ(std::vector<int>(valores.begin(), valores.begin() + 4), want_v);
    EXPECT_EQ(std::count(contadores.begin() + 4, contadores.end(), 0), ZORV_CZ2000_MAX_REGISTROS - 4);
    EXPECT_EQ(std::count(valores.begin() + 4, valores.end(), 0), ZORV_CZ2000_MAX_REGISTROS - 4);
    EXPECT_EQ(popups_, std::vector<Shown>({{reader_title(), "CRC error"}}));

    // Each block once when it has records; twice when its answer is empty.
    Frames frames = kLogIn;
    for (int b = 0; b < ZORV_CZ2000_BLOQUES; ++b) {
        const std::string fd = "FD" + std::to_string(b) + "K3B7Q";
        frames.push_back(fd);
        if (b != 0 && b != 2 && b != 7) frames.push_back(fd);
        frames.push_back("FC");
    }
    frames.push_back("FE");
    EXPECT_EQ(unit_log(frames.size()), frames);
}

TEST_F(Cz2000Test, AnswersLongerThanTheBuffersAreCut) {
    // A log-in answer of 1012 characters: the key is still at 7 to 11.
    start_unit({"--login-padding", "1000", "--record", "4:42=4242"});
    int valor = 0;
    EXPECT_EQ(CZ_CZ2000_LeerContadorCont(kCom, 4, 42, &valor), 0);
    EXPECT_EQ(valor, 4242);
    unit_.reset();

    // 70 records (2240 characters) after the one looked for: the reader
    // takes 1800 and does not find it in what it kept.
    start_unit({"--record", "0:42=4242", "--fill", "0:70"});
    valor = -7;
    EXPECT_EQ(CZ_CZ2000_LeerContadorCont(kCom, 0, 42, &valor), -1);
    EXPECT_EQ(valor, 0);
    unit_.reset();

    // 56 records in each block, 1792 characters each: more than the bus
    // reader gathers. It keeps 400 good records and nothing else.
    std::vector<std::string> args;
    for (int b = 0; b < ZORV_CZ2000_BLOQUES; ++b)
        args.insert(args.end(), {"--fill", std::to_string(b) + ":56"});
    start_unit(args);
    popups_.clear();
    std::vector<int> contadores(ZORV_CZ2000_MAX_REGISTROS + 8, -1), valores(ZORV_CZ2000_MAX_REGISTROS + 8, -1);
    EXPECT_EQ(CZ_CZ2000_LeerBUS(kCom, contadores.data(), valores.data()), 0);
    for (int i = 0; i < ZORV_CZ2000_MAX_REGISTROS; ++i)
        ASSERT_EQ(contadores[i], 90000000 + valores[i]) << i;
    EXPECT_EQ(contadores[0], 90000055);  // the last record of block 7
    EXPECT_EQ(std::count(contadores.begin() + ZORV_CZ2000_MAX_REGISTROS, contadores.end(), -1), 8);
    EXPECT_TRUE(popups_.empty());
}

}  // namespace
}  // namespace cz2000_test

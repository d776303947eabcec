// The traffic view: the bounded log it shows (its ring, its lines, its file)
// and the window opened from the main panel, following the program's
// transactions with the simulator, failures marked, paused, cleared, saved
// and closed.
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <array>
#include <string>
#include <vector>

#include "app/common/trafico.h"
#include "app/common/ventana_trafico.h"
#include "app_fixture.h"
#include "comm/zorv_modbus.h"
#include "i18n/text_table.h"
#include "i18n/textos.h"
#include "rt/clock.h"
#include "support/bytes.h"
#include "support/temp_dir.h"
#include "ui/ui_model.h"
#include "zorv/kv9tm.h"
#include "zorv/traza.h"

namespace {

using kv9tm_test::from_hex;
using kv9tm_test::to_hex;
using kv9tm_test::with_crc;

// Lines read in UTC, so that the times they show are known.
class Utc {
  public:
    Utc() {
        const char* tz = ::getenv("TZ");
        if (tz != nullptr) old_ = tz, had_ = true;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~Utc() {
        if (had_) {
            ::setenv("TZ", old_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::string old_;
    bool had_ = false;
};

// 2026-12-14 14:03:07.215 UTC.
constexpr double kHora = 1797256987.215;

void anotar(trafico::Registro& r, double hora, int enlace, int sentido, const char* hex, int resultado) {
    const kv9tm_test::Bytes b = from_hex(hex);
    r.anotar(hora, enlace, sentido, b.data(), static_cast<int>(b.size()), resultado);
}

// ---- The log ----

TEST(TrafficLog, KeepsTheLatestWithinItsBoundOldestFirst) {
    trafico::Registro r(3);
    EXPECT_EQ(r.cuantas(), 0u);
    for (int i = 0; i < 5; ++i) {
        const unsigned char b = static_cast<unsigned char>(i);
        r.anotar(kHora + i, ZORV_TRAZA_SERIE, ZORV_TRAZA_PETICION, &b, 1, 0);
    }
    ASSERT_EQ(r.cuantas(), 3u);
    EXPECT_EQ(r.total(), 5u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.entrada(i).bytes[0], i + 2);
        EXPECT_EQ(r.entrada(i).hora, kHora + static_cast<double>(i) + 2);
    }

    r.pausar(true);
    anotar(r, kHora, ZORV_TRAZA_SERIE, ZORV_TRAZA_PETICION, "09", 0);
    EXPECT_EQ(r.total(), 5u);
    r.pausar(false);

    r.vaciar();
    EXPECT_EQ(r.cuantas(), 0u);
    EXPECT_EQ(r.total(), 0u);
    anotar(r, kHora, ZORV_TRAZA_SERIE, ZORV_TRAZA_PETICION, "07", 0);
    ASSERT_EQ(r.cuantas(), 1u);
    EXPECT_EQ(r.entrada(0).bytes[0], 7);
}

TEST(TrafficLog, FramesLongerThanAnyReplyAreCut) {
    trafico::Registro r(2);
    std::array<unsigned char, trafico::kMaxBytes + 10> largo{};
    largo.fill(0xAB);
    r.anotar(kHora, ZORV_TRAZA_MODBUS_TCP, ZORV_TRAZA_RESPUESTA, largo.data(), static_cast<int>(largo.size()), 1);
    r.anotar(kHora, ZORV_TRAZA_SERIE, ZORV_TRAZA_RESPUESTA, nullptr, 5, -4);
    EXPECT_EQ(r.entrada(0).longitud, static_cast<int>(trafico::kMaxBytes));
    EXPECT_EQ(r.entrada(1).longitud, 0);
}

// One line per entry: time, direction, bytes, and a failure's name, the
// exception's code and name read where the link puts them.
TEST(TrafficLog, Lines) {
    const Utc utc;
    struct {
        int enlace, sentido;
        const char* hex;
        int resultado;
        const char* linea;
        bool fallo;
    } const rows[] = {
        {ZORV_TRAZA_SERIE, ZORV_TRAZA_PETICION, "01 04 00 00 00 01 31 CA", ZORV_TRAZA_ENVIADA,
         "14:03:07.215  TX  01 04 00 00 00 01 31 CA", false},
        {ZORV_TRAZA_SERIE, ZORV_TRAZA_PETICION, "01 04 00 00 00 01 31 CA", ZORV_TRAZA_NO_ENVIADA,
         "14:03:07.215  TX  01 04 00 00 00 01 31 CA  Not sent", true},
        {ZORV_TRAZA_SERIE, ZORV_TRAZA_RESPUESTA, "01 04 02 00 64 B9 2B", 1, "14:03:07.215  RX  01 04 02 00 64 B9 2B",
         false},
        {ZORV_TRAZA_SERIE, ZORV_TRAZA_RESPUESTA, "01 84 02 C2 C1", -3,
         "14:03:07.215  RX  01 84 02 C2 C1  Exception 02: Illegal data address", true},
        {ZORV_TRAZA_RTU_SOBRE_TCP, ZORV_TRAZA_RESPUESTA, "01 84 0B 83 04", -3,
         "14:03:07.215  RX  01 84 0B 83 04  Exception 0B: Gateway target device failed to respond", true},
        // Modbus TCP: the code behind the 6-byte header.
        {ZORV_TRAZA_MODBUS_TCP, ZORV_TRAZA_RESPUESTA, "00 07 00 00 00 03 01 84 03", -3,
         "14:03:07.215  RX  00 07 00 00 00 03 01 84 03  Exception 03: Illegal data value", true},
        {ZORV_TRAZA_SERIE, ZORV_TRAZA_RESPUESTA, "", -1, "14:03:07.215  RX  No reply", true},
        {ZORV_TRAZA_SERIE, ZORV_TRAZA_RESPUESTA, "01 04 02 00 64 B9 2C", -2,
         "14:03:07.215  RX  01 04 02 00 64 B9 2C  CRC error", true},
        {ZORV_TRAZA_MODBUS_TCP, ZORV_TRAZA_RESPUESTA, "", -4, "14:03:07.215  RX  Time-out", true},
        {ZORV_TRAZA_MODBUS_TCP, ZORV_TRAZA_RESPUESTA, "", -5, "14:03:07.215  RX  Connection closed", true},
        {ZORV_TRAZA_MODBUS_TCP, ZORV_TRAZA_RESPUESTA, "", -104, "14:03:07.215  RX  Read error", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.linea);
        trafico::Registro r(1);
        anotar(r, kHora, row.enlace, row.sentido, row.hex, row.resultado);
        EXPECT_EQ(trafico::linea(r.entrada(0)), row.linea);
        EXPECT_EQ(trafico::es_fallo(r.entrada(0)), row.fallo);
        // The window marks failures, and only them, with the colour escapes.
        EXPECT_EQ(trafico::linea_de_lista(r.entrada(0)).starts_with("\033fg"), row.fallo);
    }
}

// The list shows the first bytes of a long frame and counts the rest; the
// line as saved keeps them all.
TEST(TrafficLog, ListLinesCutLongFrames) {
    const Utc utc;
    trafico::Registro r(1);
    std::string hex = "01 04 78";
    for (int i = 0; i < 120; ++i)
        hex += " 5A";
    hex += " 12 34";
    anotar(r, kHora, ZORV_TRAZA_SERIE, ZORV_TRAZA_RESPUESTA, hex.c_str(), 1);
    const std::string lista = trafico::linea_de_lista(r.entrada(0));
    std::string esperado = "14:03:07.215  RX  01 04 78";
    for (int i = 3; i < trafico::kBytesEnLista; ++i)
        esperado += " 5A";
    esperado += " \u2026 +";
    esperado += std::to_string(125 - trafico::kBytesEnLista);
    esperado += " bytes";
    EXPECT_EQ(lista, esperado);
    EXPECT_TRUE(trafico::linea(r.entrada(0)).ends_with("5A 12 34"));
}

TEST(TrafficLog, SavedWholeOldestFirst) {
    const Utc utc;
    kv9tm_test::TempDir dir;
    trafico::Registro r(2);
    anotar(r, kHora, ZORV_TRAZA_SERIE, ZORV_TRAZA_PETICION, "01", 0);
    anotar(r, kHora + 1, ZORV_TRAZA_SERIE, ZORV_TRAZA_PETICION, "02", 0);
    anotar(r, kHora + 2, ZORV_TRAZA_SERIE, ZORV_TRAZA_RESPUESTA, "", -1);
    std::string error;
    ASSERT_TRUE(trafico::guardar(r, dir.file("traffic.txt"), &error)) << error;
    EXPECT_EQ(kv9tm_test::read_lines(dir.file("traffic.txt")),
              (std::vector<std::string>{"14:03:08.215  TX  02", "14:03:09.215  RX  No reply"}));

    EXPECT_FALSE(trafico::guardar(r, dir.file("no-such-dir/traffic.txt"), &error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(TrafficLog, WhereSaveWrites) {
    const Utc utc;
    const char* home = ::getenv("HOME");
    const std::string casa = home != nullptr ? home : "";
    ASSERT_FALSE(casa.empty());
    EXPECT_EQ(trafico::ruta_por_defecto(kHora), casa + "/kv9tm-traffic-20261214-140307.txt");
    EXPECT_EQ(trafico::ruta_guardado("", kHora), casa + "/kv9tm-traffic-20261214-140307.txt");
    EXPECT_EQ(trafico::ruta_guardado("  ", kHora), casa + "/kv9tm-traffic-20261214-140307.txt");
    EXPECT_EQ(trafico::ruta_guardado("/tmp/a b.txt ", kHora), "/tmp/a b.txt");
    EXPECT_EQ(trafico::ruta_guardado("~/x.txt", kHora), casa + "/x.txt");
    EXPECT_EQ(trafico::ruta_guardado("log/x.txt", kHora), casa + "/log/x.txt");
}

// ---- The window ----

class TrafficWindow : public App {
  protected:
    void SetUp() override {
        App::SetUp();
        trafico::registro_del_programa().vaciar();
        trafico::registro_del_programa().pausar(false);
        start_sim({"--base", "100"});
    }
    void TearDown() override {
        trafico::cerrar_ventana();
        App::TearDown();
    }
    void open_window() {
        ASSERT_TRUE(ut::press(panel_principal, PRINCIPAL_TRAFICO));
        ut::run_until_idle();
        ASSERT_GT(trafico::ventana(), 0);
    }
    const trafico::Controles& c() const { return trafico::controles(); }
    // The list's lines as the window holds them (colour escapes included).
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        if (const rt::ui::Control* l = rt::ui::control(trafico::ventana(), c().lista)) {
            for (const auto& item : l->items)
                out.push_back(item.label);
        }
        return out;
    }
    int selected() const {
        int i = -1;
        GetCtrlIndex(trafico::ventana(), c().lista, &i);
        return i;
    }
    // The list catches up with the log once its refresh timer's half second
    // has passed (on the virtual clock here).
    static void caught_up() {
        rt::clock_use_virtual(true);
        ut::advance(1.0);
        rt::clock_use_virtual(false);
    }
    static int transact() { return Zorv_KV9TM_LeerDirBase(Puerto, Identidad, &Dirbase, Telefono, TCP_Puerto, IP); }
    // One transaction (reading the base), and the list caught up.
    int read_base() {
        const int r = transact();
        caught_up();
        return r;
    }
};

// The line after the time stamp.
std::string after_time(const std::string& line) {
    const auto at = line.find("  ");
    return at == std::string::npos ? line : line.substr(at + 2);
}

TEST_F(TrafficWindow, FollowsTheTransactionsAndMarksFailures) {
    open_window();
    char title[256];
    GetPanelAttribute(trafico::ventana(), ATTR_TITLE, title);
    EXPECT_STREQ(title, Zorv_Texto(kTextoTrafico));
    EXPECT_TRUE(lines().empty());

    // Switching on reads the base: one transaction. The window had not
    // caught up for half a second, so its lines come as soon as the
    // callback that made them has ended, not half a second later.
    connect_tcp();
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(after_time(lines()[0]), "TX  " + to_hex(with_crc(from_hex("01 04 00 00 00 01"))));
    EXPECT_EQ(after_time(lines()[1]), "RX  " + to_hex(with_crc(from_hex("01 04 02 00 64"))));
    EXPECT_EQ(selected(), 1);  // the newest line

    // Lines come at the next refresh, not in the middle of a transaction.
    EXPECT_EQ(transact(), 1);
    EXPECT_EQ(lines().size(), 2u);
    EXPECT_EQ(trafico::registro_del_programa().cuantas(), 4u);
    caught_up();
    ASSERT_EQ(lines().size(), 4u);

    ASSERT_EQ(sim_->control("fault exception:2,reg=0"), "ok");
    EXPECT_EQ(read_base(), -1);
    ASSERT_EQ(lines().size(), 6u);
    EXPECT_TRUE(lines()[5].starts_with("\033fgB71C1C\033bgFFEBEE")) << lines()[5];
    EXPECT_TRUE(
        lines()[5].ends_with("RX  " + to_hex(with_crc(from_hex("01 84 02"))) + "  Exception 02: Illegal data address"))
        << lines()[5];
    EXPECT_FALSE(lines()[4].starts_with("\033"));
    EXPECT_EQ(selected(), 5);

    // Silence: the whole TCP wait, on the virtual clock.
    ASSERT_EQ(sim_->control("fault silence,reg=0"), "ok");
    rt::clock_use_virtual(true);
    EXPECT_EQ(transact(), -1);
    rt::clock_use_virtual(false);
    caught_up();
    ASSERT_EQ(lines().size(), 8u);
    EXPECT_TRUE(lines()[7].ends_with("RX  Time-out")) << lines()[7];
    EXPECT_EQ(ut::text(trafico::ventana(), c().cuenta), std::string(Zorv_Texto(kTextoEntradasTrafico)) + ": 8 / 2000");
}

TEST_F(TrafficWindow, PauseClearSaveAndClose) {
    const Utc utc;
    open_window();
    connect_tcp();
    caught_up();
    ASSERT_EQ(lines().size(), 2u);

    ASSERT_TRUE(ut::press(trafico::ventana(), c().pausa));
    ut::run_until_idle();
    EXPECT_EQ(ut::label(trafico::ventana(), c().pausa), Zorv_Texto(kTextoReanudar));
    EXPECT_EQ(read_base(), 1);
    EXPECT_EQ(lines().size(), 2u);
    ASSERT_TRUE(ut::press(trafico::ventana(), c().pausa));
    ut::run_until_idle();
    EXPECT_EQ(ut::label(trafico::ventana(), c().pausa), Zorv_Texto(kTextoPausa));
    EXPECT_EQ(read_base(), 1);
    ASSERT_EQ(lines().size(), 4u);

    // Saved: the lines the window shows, without their colours, to the file
    // named in the question.
    ASSERT_EQ(sim_->control("fault exception:2,reg=0"), "ok");
    EXPECT_EQ(read_base(), -1);
    const std::string file = dir_.file("traffic.txt");
    ut::clear_popups();
    ut::answer_popup(1, file.c_str());
    ASSERT_TRUE(ut::press(trafico::ventana(), c().guardar));
    ut::run_until_idle();
    ASSERT_EQ(ut::popups().size(), 2u);
    EXPECT_NE(ut::popups()[0].message.find(Zorv_Texto(kTextoGuardarEn)), std::string::npos);
    EXPECT_EQ(ut::popups()[1].message, std::string(Zorv_Texto(kTextoGuardado)) + " " + file);
    std::vector<std::string> shown = lines();
    for (std::string& l : shown) {
        if (l.starts_with("\033")) l = l.substr(18);
    }
    EXPECT_EQ(kv9tm_test::read_lines(file), shown);
    EXPECT_TRUE(shown.back().ends_with("Exception 02: Illegal data address"));

    // A file that cannot be written says so, and why.
    ut::clear_popups();
    ut::answer_popup(1, dir_.file("missing/traffic.txt").c_str());
    ASSERT_TRUE(ut::press(trafico::ventana(), c().guardar));
    ut::run_until_idle();
    ASSERT_EQ(ut::popups().size(), 2u);
    EXPECT_EQ(ut::popups()[1].message, std::string(Zorv_Texto(kTextoNoGuardado)) + ": " +
                                           dir_.file("missing/traffic.txt") + "\nNo such file or directory");
    // Cancelled: nothing written, nothing said.
    ut::clear_popups();
    ut::answer_popup(2, dir_.file("cancelled.txt").c_str());
    ASSERT_TRUE(ut::press(trafico::ventana(), c().guardar));
    ut::run_until_idle();
    EXPECT_EQ(ut::popups().size(), 1u);
    struct stat st {};
    EXPECT_NE(::stat(dir_.file("cancelled.txt").c_str(), &st), 0);

    ASSERT_TRUE(ut::press(trafico::ventana(), c().vaciar));
    ut::run_until_idle();
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(trafico::registro_del_programa().cuantas(), 0u);
    EXPECT_EQ(read_base(), 1);
    EXPECT_EQ(lines().size(), 2u);

    // Closed, the engine traces nothing; opened again, the log is as it was
    // and follows again.
    ASSERT_TRUE(ut::close(trafico::ventana()));
    ut::run_until_idle();
    EXPECT_EQ(trafico::ventana(), 0);
    EXPECT_EQ(read_base(), 1);
    EXPECT_EQ(trafico::registro_del_programa().total(), 2u);
    open_window();
    EXPECT_EQ(lines().size(), 2u);
    EXPECT_EQ(read_base(), 1);
    EXPECT_EQ(lines().size(), 4u);
}

// The list holds the log's bound: a full log drops its oldest line for each
// new one.
TEST_F(TrafficWindow, ListKeepsTheLogsBound) {
    open_window();
    connect_tcp();
    trafico::Registro& r = trafico::registro_del_programa();
    const unsigned char b = 0x55;
    while (r.cuantas() < r.capacidad())
        r.anotar(kHora, ZORV_TRAZA_SERIE, ZORV_TRAZA_PETICION, &b, 1, 0);
    caught_up();
    ASSERT_EQ(lines().size(), trafico::kCapacidad);
    EXPECT_EQ(read_base(), 1);
    ASSERT_EQ(lines().size(), trafico::kCapacidad);
    EXPECT_EQ(after_time(lines()[trafico::kCapacidad - 1]), "RX  " + to_hex(with_crc(from_hex("01 04 02 00 64"))));
    EXPECT_EQ(after_time(lines()[0]), "TX  55");
}

}  // namespace

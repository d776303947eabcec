// The built-in Russian text table. The texts are written here in UTF-8 and
// turned into Windows-1251 bytes while compiling: the Russian mode switches
// the run-time's fonts to a Cyrillic font, under which the user interface
// reads non-UTF-8 bytes as Windows-1251. A character without a Windows-1251
// byte stops the build.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "i18n/catalogo.h"

namespace {

struct TextoRuso {
    int numero;
    std::string_view utf8;
};

// Numbers below ZORV_TEXTOS_RUSO_DEFINIDOS that are not listed read "-",
// as in the catalogue.
constexpr TextoRuso kTextos[] = {
    {1, "Конфигурация"},                                // configuration
    {2, "Снятие показаний"},                            // data reading (taking readings)
    {3, "Цифровые Выходы"},                             // digital outputs
    {5, "Выходить"},                                    // exit
    {7, "Идентичность"},                                // identity (device address)
    {8, "Тип"},                                         // type
    {9, "N? Серии"},                                    // serial number
    {10, "Оценивать"},                                  // accept (caption of OK buttons)
    {12, "Напряжение"},                                 // voltage
    {13, "Ток"},                                        // current
    {15, "Энергия"},                                    // energy
    {17, "Порт"},                                       // port
    {18, "Информация"},                                 // information
    {21, "Ошибка"},                                     // error (title of error messages)
    {22, "Ошибка в порту СОМ."},                        // error in the COM port
    {23, "Ошибка при написании в порту"},               // error writing to the port
    {24, "Нет ответа"},                                 // no answer
    {25, "Ошибка в CRC"},                               // CRC error
    {27, "Нормальное Напряжение"},                      // normal voltage
    {49, "Активная мощность"},                          // active power
    {58, "Изменяемый"},                                 // variable
    {71, "Виды выходов"},                               // kinds of output
    {73, "Цифровые"},                                   // digital
    {74, "Тревоги"},                                    // alarms
    {77, "Стоимость"},                                  // value
    {79, "Активация"},                                  // activation
    {80, "По максимуму"},                               // by maximum
    {81, "По минимуму"},                                // by minimum
    {86, "Отменить"},                                   // cancel
    {108, "Телефон"},                                   // telephone
    {123, "Счетчики"},                                  // counters
    {138, "Модем"},                                     // modem
    {139, "Ошибка в timeout"},                          // time-out error
    {140, "Не найден модем"},                           // modem not found
    {141, "Поиск модема ..."},                          // looking for the modem
    {142, "Найден модем"},                              // modem found
    {143, "Набирает ..."},                              // dialling
    {144, "Соединяет ..."},                             // connecting
    {145, "Набранный номер телефона занят"},            // the dialled number is busy
    {146, "Модем, на который вы звоните не отвечает"},  // the called modem does not answer
    {147, "Нет гудков"},                                // no dial tone
    {148, "Несущая частота не найдена"},                // carrier not found
    {149, "Не возможно дозвонится по модему"},          // unable to dial through the modem
    {150, "Фазное напряжение"},                         // phase voltage
    {151, "Линейное напряжение"},                       // line voltage
    {152, "Реактивная мощность"},                       // reactive power
    {153, "Полная мощность"},                           // apparent power
    {154, "Коэффициент мощности"},                      // power factor
    {155, "Частота"},                                   // frequency
    {156, "Нейтраль"},                                  // neutral (the neutral current)
    {157, "Всего"},                                     // total (of the three phases)
    {158, "Качество сети"},                             // power quality (panel title, button)
    {159, "Потребление"},                               // demand (panel title, button)
    {160, "Энергии"},                                   // energies (panel title, button)
    {161, "Гармоники"},                                 // harmonics (panel title, button)
    {162, "Максимумы и минимумы"},                      // maxima and minima (panel title, button)
    {164, "Модули расширения"},                         // expansion modules (panel title, button)
    {165, "Версии прошивки"},                           // firmware versions (panel title, button)
    {166, "Показатели качества"},                       // quality indicators
    {167, "Схема подключения"},                         // wiring (how the meter is connected)
    {168, "3 фазы, 4 провода"},                         // wiring: three phases, four wires
    {169, "3 фазы, 3 провода"},                         // wiring: three phases, three wires
    {170, "Однофазная"},                                // wiring: single phase
    {171, "Первичный ток"},                             // current transformer primary
    {172, "Вторичный ток"},                             // current transformer secondary
    {173, "Первичное напряжение"},                      // voltage transformer primary
    {174, "Вторичное напряжение"},                      // voltage transformer secondary
    {175, "Шкала"},                                     // scale (followed by its number)
    {176, "Реле"},                                      // relays (button to the outputs' settings)
    {177, "Дата и время"},                              // date and time
    {178, "Отправить время компьютера"},                // send the computer's clock to the instrument (button)
    {179, "Импульсы"},                                  // pulses (an output's mode; a counter, followed by its number)
    {180, "Период интегрирования"},                     // integration period of the demand
    {181, "Максимальное потребление"},                  // maximum demand
    {182, "Очистить"},                              // clear (button that clears counters or records in the instrument)
    {183, "Активная энергия"},                      // active energy
    {184, "Реактивная энергия"},                    // reactive energy
    {185, "Полная энергия"},                        // apparent energy
    {186, "Время работы"},                          // time powered
    {187, "Время под нагрузкой"},                   // time under load
    {188, "Тарифы"},                                // tariffs (panel title, button)
    {189, "Затраты"},                               // costs (panel title, button)
    {190, "Выбросы CO2"},                           // CO2 emissions (panel title, button)
    {191, "Цена за кВтч"},                          // price per kWh of each tariff
    {192, "Коэффициент выбросов"},                  // emission factor of each tariff
    {193, "Гармонические искажения"},               // harmonic distortion
    {194, "Спектр"},                                // spectrum (panel title, button)
    {195, "Канал"},                                 // channel (the voltage or current whose spectrum is shown)
    {196, "Гармоники (% от основной)"},             // harmonics in percent of the fundamental
    {197, "Максимум и минимум"},                    // maximum and minimum (of each value)
    {198, "Подключенные модули"},                   // modules connected
    {199, "Открыть"},                               // open (button that opens a module's panel)
    {200, "Среднее фазное напряжение"},             // mean phase voltage
    {201, "Среднее линейное напряжение"},           // mean line voltage
    {202, "Средний ток"},                           // mean current
    {203, "Мгновенные значения"},                   // instantaneous values
    {204, "Версия"},                                // version (followed by its number)
    {205, "Регистратор данных"},                    // data logger (the DM1 module's panel)
    {206, "Период записи"},                         // recording period (followed by its unit)
    {207, "Файл"},                                  // file (of the data logger)
    {208, "Запись"},                                // record (of the data logger)
    {209, "Длина"},                                 // length (of a record, in registers)
    {210, "Читать"},                                // read (button)
    {163, "Ошибка при соединении с Базой Данных"},  // error connecting to the database
    {211, "Пароль"},                                // password
    {212, "Повторить пароль"},                      // repeat password
    {213, "Новый пароль"},                          // new password
    {214, "Неверный пароль"},                       // wrong password
    {215, "Регистры"},                              // registers (as the instrument gives them)
    {216, "Вход"},                                  // input (followed by its number)
    {217, "Модуль"},                                // module (followed by its kind)
    {218, "Записать в прибор?"},                    // asks before a write to the instrument
    {219, "Очистить в приборе?"},                   // asks before clearing counters or records in the instrument
    {224, "Вешать"},                                // hang up
    {225, "Боды"},                                  // baud
    {226, "Невозможно работать с желаемой скоростью"},  // cannot work at the requested speed
    {272, "Ошибка при регистрации сервера TCP/IP"},     // error registering the TCP/IP server
    {273, "Ошибка при соединении с сервером TCP/IP"},   // error connecting to the TCP/IP server
    {274, "Соединен новый клиент TCP/IP"},              // new TCP/IP client connected
    {275, "Отсоединен клиент TCP/IP"},                  // TCP/IP client disconnected
    {276, "Отсоединен сервер TCP/IP"},                  // TCP/IP server disconnected
    {280, "Введите адрес IP сервера"},                  // enter the server's IP address
    {298, "Адрес базы"},                                // base address
    {300, "Состояние"},                                 // state
    {341, "Язык"},                                      // language
    {367, "Искать базу данных"},                        // search for the database
};

constexpr std::string_view kSinTexto = "-";

consteval std::string_view texto_de(int numero) {
    for (const TextoRuso& t : kTextos)
        if (t.numero == numero) return t.utf8;
    return kSinTexto;
}

// Decodes one UTF-8 character at s[i] and returns its Windows-1251 byte;
// i moves past the character.
consteval unsigned char a_cp1251(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size()) {
        const unsigned cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
        i += 2;
        if (cp >= 0x410 && cp <= 0x44F) return static_cast<unsigned char>(cp - 0x410 + 0xC0);
        if (cp == 0x401) return 0xA8;  // Ё
        if (cp == 0x451) return 0xB8;  // ё
        if (cp == 0xAB) return 0xAB;   // «
        if (cp == 0xBB) return 0xBB;   // »
    } else if ((b0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
        const unsigned cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                            (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
        i += 3;
        if (cp == 0x2116) return 0xB9;  // №
        if (cp == 0x2026) return 0x85;  // …
        if (cp == 0x2013) return 0x96;  // –
    }
    throw "character without a Windows-1251 byte in the Russian table";
}

consteval std::size_t tam_cp1251(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n)
        a_cp1251(s, i);
    return n;
}

consteval std::size_t tam_total() {
    for (std::size_t a = 0; a < std::size(kTextos); ++a) {
        if (kTextos[a].numero < 0 || kTextos[a].numero >= ZORV_TEXTOS_RUSO_DEFINIDOS)
            throw "Russian text number out of range";
        for (std::size_t b = a + 1; b < std::size(kTextos); ++b)
            if (kTextos[a].numero == kTextos[b].numero) throw "Russian text number listed twice";
    }
    std::size_t total = 0;
    for (int n = 0; n < ZORV_TEXTOS_RUSO_DEFINIDOS; ++n)
        total += tam_cp1251(texto_de(n)) + 1;
    return total;
}

constexpr std::size_t kTamTotal = tam_total();

// All texts one after the other, each ended by a NUL, and where each starts.
struct Tabla {
    std::array<char, kTamTotal> bytes{};
    std::array<std::uint16_t, ZORV_TEXTOS_RUSO_DEFINIDOS> inicio{};
};
static_assert(kTamTotal <= 0xFFFF);

consteval Tabla codificar() {
    Tabla t;
    std::size_t pos = 0;
    for (int n = 0; n < ZORV_TEXTOS_RUSO_DEFINIDOS; ++n) {
        t.inicio[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(pos);
        const std::string_view s = texto_de(n);
        for (std::size_t i = 0; i < s.size();)
            t.bytes[pos++] = static_cast<char>(a_cp1251(s, i));
        t.bytes[pos++] = '\0';
    }
    return t;
}

// Writable storage: the text table hands out char*, and no caller may find a
// literal behind it.
constinit Tabla g_tabla = codificar();
char g_no_def[] = "NO DEF";

}  // namespace

namespace i18n::detail {
char* texto_ruso(int n) {
    if (n < 0 || n >= ZORV_TEXTOS_RUSO_DEFINIDOS) return g_no_def;
    return &g_tabla.bytes[g_tabla.inicio[static_cast<std::size_t>(n)]];
}
}  // namespace i18n::detail

const char* Zorv_TextoRuso(int n) {
    return i18n::detail::texto_ruso(n);
}

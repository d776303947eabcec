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
    {163, "Ошибка при соединении с Базой Данных"},      // error connecting to the database
    {211, "Пароль"},                                    // password
    {212, "Повторить пароль"},                          // repeat password
    {213, "Новый пароль"},                              // new password
    {214, "Неверный пароль"},                           // wrong password
    {224, "Вешать"},                                    // hang up
    {225, "Боды"},                                      // baud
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

// A text table for tests: the texts a test's code shows, at their numbers,
// every other number empty; in use (etiqueta) for the object's life.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

#include "i18n/text_table.h"
#include "i18n/textos.h"

namespace kv9tm_test {

struct Texto {
    int number;
    const char* text;
};

// The communication errors every engine reports, in English.
inline constexpr Texto kCommErrorTexts[] = {
    {kTextoError, "Error"},
    {kTextoErrorCom, "COM port error"},
    {kTextoErrorEscritura, "Error writing to the port"},
    {kTextoSinRespuesta, "No answer"},
    {kTextoErrorCrc, "CRC error"},
};

class TestTexts {
  public:
    // The texts of both lists (typically kCommErrorTexts and a test's own).
    explicit TestTexts(std::span<const Texto> texts, std::span<const Texto> more = {}) {
        table_.fill(const_cast<char*>(""));
        for (const auto list : {texts, more})
            for (const Texto& t : list)
                table_.at(static_cast<std::size_t>(t.number)) = const_cast<char*>(t.text);
        etiqueta = table_.data();
        etiqueta_elementos = static_cast<int>(table_.size());
    }
    explicit TestTexts(std::initializer_list<Texto> texts) : TestTexts(std::span(texts.begin(), texts.size())) {}
    ~TestTexts() {
        etiqueta = nullptr;
        etiqueta_elementos = 0;
    }
    TestTexts(const TestTexts&) = delete;
    TestTexts& operator=(const TestTexts&) = delete;

  private:
    std::array<char*, 407> table_{};
};

}  // namespace kv9tm_test

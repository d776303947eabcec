// Fuzz target for the generic engine's reply handling: arbitrary bytes are
// what the line delivers to the exchange shared by the serial and TCP routes
// (attempts, retry rule, echo removal, reading by function code, CRC check),
// over a link in memory that hands them out as the reads ask. The reply
// buffer is exactly as large as the engine's interface asks for the request
// (a heap block, so that any write past it is caught with -DKV9TM_SANITIZE=ON).
// Beyond memory safety: at most five attempts; a write reply leaves eight
// bytes of 1; an accepted counted reply (or, over TCP, an exception reply)
// ends in its own CRC. The digit text
// of the first four bytes taken as a float stays within its 11 bytes.
//
// Input: byte 0 picks the reading (bit 0: TCP), echo removal (bit 1), the
// request's function code (bits 2-3: 4, 3, 0x90, 16) and its length (bits
// 4-7, plus 2); the rest is the line's bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "engines/generico/transaccion.h"
#include "zorv/generico.h"

namespace {

using namespace zorv::generico;

class MemoryLine final : public zorv::Enlace {
  public:
    explicit MemoryLine(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    void fijar_espera(double) override {}
    // Every attempt writes the request once.
    int escribir(std::span<const std::uint8_t> bytes) override {
        ++attempts;
        return static_cast<int>(bytes.size());
    }
    int leer(std::span<std::uint8_t> destino) override {
        const std::size_t n = std::min(destino.size(), bytes_.size());
        std::memcpy(destino.data(), bytes_.data(), n);
        bytes_ = bytes_.subspan(n);
        return static_cast<int>(n);
    }
    void vaciar() override {}
    void cerrar() override {}
    int attempts = 0;

  private:
    std::span<const std::uint8_t> bytes_;
};

constexpr unsigned char kFunctions[] = {4, 3, 0x90, 16};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    const bool tcp = (control & 1) != 0;
    const bool echo = (control & 2) != 0;
    const unsigned char function = kFunctions[(control >> 2) & 3];
    const std::size_t length = 2 + (control >> 4);

    std::array<unsigned char, 2 + 15 + 2> request{};
    request[0] = 1;
    request[1] = function;
    Zorv_CalculoCRC(request.data(), static_cast<int>(length));
    const std::span<const unsigned char> frame(request.data(), length + 2);

    const std::size_t reply_size = std::max<std::size_t>(
        function == 0x90 ? ZORV_GENERICO_RESPUESTA_90 : ZORV_GENERICO_RESPUESTA, echo ? frame.size() : 0);
    const auto reply = std::make_unique<unsigned char[]>(reply_size);

    MemoryLine line({data + 1, size - 1});
    const Desenlace d = transaccion(line, Ritmo{}, tcp ? Lectura::Tcp : Lectura::Serie, frame, reply.get(), echo);
    if (line.attempts < 1 || line.attempts > 5) std::abort();
    if (d.fallo == Fallo::Ninguno) {
        if (d.escritura) {
            for (int i = 0; i < 8; ++i)
                if (reply[static_cast<std::size_t>(i)] != 1) std::abort();
        } else if (tcp && (reply[1] & 0x80) != 0 && function != 0x90) {
            // An exception reply over TCP: its code and its own CRC.
            if (!crc_correcto({reply.get(), 5})) std::abort();
        } else if (tcp || reply[1] == 3 || reply[1] == 4) {
            const std::size_t whole = 3 + reply[2] + 2;
            if (reply[2] == 0 || !crc_correcto({reply.get(), whole})) std::abort();
        }
    }

    if (size >= 5) {
        float value = 0;
        std::memcpy(&value, data + 1, sizeof value);
        std::array<char, ZORV_FLOAT_ASCII + 1> text;
        text.fill('#');
        Zorv_FloatToAscii(value, text.data());
        if (text.back() != '#' || text[ZORV_FLOAT_ASCII - 1] != '\0' || std::strlen(text.data()) != 10) std::abort();
    }
    return 0;
}

// What the generic engine's tests share: the test text table, the
// communication icon with a trigger that lets a peer act at a step of the
// engine's icon sequence, and a record of every message the error display
// showed (each pop-up is read and closed at once by its OK button).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/icon_trigger.h"
#include "support/modem_link.h"
#include "support/toolkit_test.h"

namespace generico_test {

// The frames of the generic engine's tests, as hex with their CRC.
using kv9tm_test::Bytes;
using kv9tm_test::from_hex;
using kv9tm_test::to_hex;
using kv9tm_test::with_crc;

struct Shown {
    std::string title, message;
    bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& s, std::ostream* out);

// Records the error display's pop-ups while installed (ui idle step).
class MessageRecorder {
  public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
    const std::vector<Shown>& shown() const { return shown_; }
    std::vector<std::string> messages() const;
    void clear() { shown_.clear(); }

  private:
    bool on_idle();
    std::function<bool()> previous_;
    std::vector<Shown> shown_;
};

// The icon trigger, plus a step run before each icon change: the engine
// flushes its port's queues after a change (which on a pty drops what the
// master end has not read yet), so a test reads what went out from here.
class Trigger : public kv9tm_test::IconTrigger {
  public:
    std::function<void()> before;
    void changed(int handle) override {
        if (before) before();
        IconTrigger::changed(handle);
    }
    // Drops the actions armed and not yet run.
    void clear() { static_cast<IconTrigger&>(*this) = IconTrigger(); }
};

// The title every message of the engine carries.
std::string title();

// The common set-up: texts, icon with trigger, error display on, messages
// recorded, the virtual clock, Quitar_ECO_232 and ZORV_CLIENTE 0.
class GenericTest : public kv9tm_test::ToolkitTest {
  protected:
    GenericTest() : ToolkitTest(kv9tm_test::kCommErrorTexts, kv9tm_test::modem_link_texts()) {}

    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> icons() const { return kv9tm_test::icon_history(); }

    std::unique_ptr<MessageRecorder> recorder_;
    Trigger trigger_;
};

}  // namespace generico_test

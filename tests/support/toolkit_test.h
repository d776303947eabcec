// The base of the tests that run library code on the headless toolkit: a
// scratch directory (where asked, the working directory too, so that
// "comm.log" lands there), the test's text table, the toolkit reset before
// and after, and the virtual clock. The test links kv9tm_ui_test_support.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rt/clock.h"
#include "support/temp_dir.h"
#include "support/text_table.h"
#include "support/ui_test.h"

namespace kv9tm_test {

struct ToolkitOptions {
    // The scratch directory is the working directory during the test.
    bool work_in_scratch = false;
    // The rt clock is virtual from SetUp on (it is real again after the test
    // either way).
    bool virtual_clock = true;
};

class ToolkitTest : public ::testing::Test {
  protected:
    // texts: the table in use during the test (every other number empty);
    // the entries must outlive the test (a constant array).
    explicit ToolkitTest(std::span<const Texto> texts, ToolkitOptions options = {})
        : texts_(texts), options_(options) {}
    // The texts of both lists (typically kCommErrorTexts and the test's own).
    ToolkitTest(std::span<const Texto> texts, std::span<const Texto> more, ToolkitOptions options = {})
        : texts_(texts), more_texts_(more), options_(options) {}

    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        if (options_.work_in_scratch) {
            old_dir_ = std::filesystem::current_path();
            std::filesystem::current_path(dir_.path());
        }
        table_.emplace(texts_, more_texts_);
        rt::ui_test::reset();
        if (options_.virtual_clock) rt::clock_use_virtual(true);
    }
    void TearDown() override {
        rt::ui_test::reset();
        rt::clock_use_virtual(false);
        table_.reset();
        if (!old_dir_.empty()) std::filesystem::current_path(old_dir_);
        old_dir_.clear();
    }

    // The lines of "comm.log" in the scratch directory, each cut from
    // "dd-mm-yyyy hh:mm:ss message" to its message.
    std::vector<std::string> comm_log_messages() const {
        std::vector<std::string> out;
        for (const std::string& l : read_lines(dir_.file("comm.log")))
            out.push_back(l.size() > 20 ? l.substr(20) : l);
        return out;
    }

    // Takes the text table away (as a program that has loaded none).
    void drop_texts() { table_.reset(); }

    TempDir dir_;

  private:
    std::span<const Texto> texts_, more_texts_;
    ToolkitOptions options_;
    std::optional<TestTexts> table_;
    std::filesystem::path old_dir_;
};

}  // namespace kv9tm_test
